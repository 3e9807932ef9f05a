// Requests from outside the window, the command line's and agents' (through
// the MCP server), which the host has checked and relays here. The engine
// answers each as the window would: a door starts as a click on its card
// starts it, so its run, history and panel are the window's own.
import { invoke, listen, type Commands, type ControlRequest } from "../host";
import { doorKindInfo, isKnownDoor, isRunnableKind, type Door, type Project } from "../doors/model";
import { doorStore } from "../doors/store";
import { outsideControl } from "../state/outsideControl";
import { activateDoor } from "./activate";
import { lastRunOfDoor, runHistory, type PastRun } from "./history";
import { readRunLoads, runLoads } from "./processStats";
import { getRegistry, getRun, latestRunOfDoor, runRegistry, type Run, type RunOrigin } from "./registry";
import { stopRun } from "./runs";

/** A name that matched no door or several: the doors it could mean go with the answer. */
export class DoorNameError extends Error {
  constructor(
    message: string,
    readonly candidates: string[],
  ) {
    super(message);
  }
}

export const TURNED_OFF =
  "Starting and stopping doors from outside the window is turned off in the settings (\u201cLet the command line and agents start doors\u201d)";

const MAX_CANDIDATES = 20;

interface Found {
  door: Door;
  project: Project | undefined;
}

function doors(): Found[] {
  const { projects, doors } = doorStore.getDocument();
  const byId = new Map(projects.map((project) => [project.id, project]));
  return doors.filter(isKnownDoor).map((door) => ({ door, project: byId.get(door.projectId) }));
}

const qualified = ({ door, project }: Found) => `${project ? `${project.title}/` : ""}${door.title}`;
const candidate = (found: Found) => `${qualified(found)}  (${found.door.id})`;

/**
 * The door a name means: its id, "Project/Title", or its title, exactly, else
 * ignoring case. Throws a DoorNameError when none or several match.
 */
export function findDoor(name: string, all: Found[] = doors()): Found {
  const byId = all.filter(({ door }) => door.id === name);
  if (byId.length === 1) return byId[0]!;
  const lower = name.toLowerCase();
  const passes: ((found: Found) => boolean)[] = [
    (found) => qualified(found) === name || found.door.title === name,
    (found) => qualified(found).toLowerCase() === lower || found.door.title.toLowerCase() === lower,
  ];
  for (const pass of passes) {
    const matches = all.filter(pass);
    if (matches.length === 1) return matches[0]!;
    if (matches.length > 1) {
      throw new DoorNameError(
        `"${name}" names ${matches.length} doors: name one as Project/Title or by its id`,
        matches.slice(0, MAX_CANDIDATES).map(candidate),
      );
    }
  }
  const near = all.filter((found) => qualified(found).toLowerCase().includes(lower));
  throw new DoorNameError(`No door is named "${name}"`, near.slice(0, MAX_CANDIDATES).map(candidate));
}

type AnyRun = Run | PastRun;

/** A run by its id, or a door's latest run (of this session, else of the history). */
function findRun(target: string): AnyRun {
  const byId = getRun(target) ?? runHistory.getState().runs.find((past) => past.id === target);
  if (byId) return byId;
  const { door } = findDoor(target);
  const run = latestRunOfDoor(getRegistry().runs, door.id) ?? lastRunOfDoor(runHistory.getState(), door.id);
  if (!run) throw new Error(`"${door.title}" has not run yet`);
  return run;
}

const STEP_UP = new Set(["done", "bg", "skip"]);

function runInfo(run: AnyRun) {
  const door = doorStore.getDocument().doors.find((d) => d.id === run.doorId);
  const project = door ? doorStore.findProject(door.projectId) : undefined;
  // The last reading of a run that has ended since tells nothing now.
  const load = run.status === "running" ? runLoads.getState().get(run.id) : undefined;
  return {
    runId: run.id,
    doorId: run.doorId,
    title: run.title,
    project: project?.title ?? null,
    status: run.status,
    /** Every step is up (a service keeps running) or over. */
    ready: run.status === "done" || (run.status === "running" && run.steps.every((s) => STEP_UP.has(s.status))),
    startedAt: run.startedAt,
    endedAt: run.endedAt ?? null,
    error: run.error ?? null,
    attempt: run.attempt,
    attempts: run.attempts,
    restarts: run.steps.reduce((sum, step) => sum + (step.restarts ?? 0), 0),
    ports: load?.ports ?? [],
    cpuPercent: load?.cpuPercent ?? null,
    rssBytes: load?.rssBytes ?? null,
    origin: run.origin ?? null,
    steps: run.steps.map(({ label, status }) => ({ label, status })),
  };
}

async function freshLoads(run: AnyRun): Promise<void> {
  if (run.status === "running") await readRunLoads().catch(() => undefined);
}

function list() {
  const registry = getRegistry().runs;
  const history = runHistory.getState();
  return doors().map(({ door, project }) => ({
    id: door.id,
    title: door.title,
    project: project?.title ?? null,
    projectId: door.projectId,
    kind: door.kind,
    state: (latestRunOfDoor(registry, door.id) ?? lastRunOfDoor(history, door.id))?.status ?? "idle",
  }));
}

// The run the activation created: the door's latest once it differs from the one before.
function newRunOf(doorId: string, before: string | undefined): Run | undefined {
  const latest = latestRunOfDoor(getRegistry().runs, doorId);
  return latest && latest.id !== before ? latest : undefined;
}

async function start(name: string, origin: RunOrigin) {
  if (!outsideControl.getState()) throw new Error(TURNED_OFF);
  const { door, project } = findDoor(name);
  const kind = doorKindInfo(door.kind)?.label ?? door.kind;
  if (!isRunnableKind(door.kind)) {
    throw new Error(`"${door.title}" is a ${kind} door: only project openers, scripts and flows run from outside`);
  }
  if (door.kind === "flow" && !door.file) throw new Error(`"${door.title}" has no exported flow yet`);
  const before = latestRunOfDoor(getRegistry().runs, door.id);
  if (before?.status === "running") {
    void activateDoor(door, project);
    return { runId: before.id, title: door.title, already: true };
  }
  let unsubscribe = () => {};
  const created = new Promise<Run>((resolve) => {
    const check = () => {
      const run = newRunOf(door.id, before?.id);
      if (run) resolve(run);
    };
    unsubscribe = runRegistry.subscribe(check);
  });
  const activation = activateDoor(door, project, origin);
  try {
    const run = await Promise.race([
      created,
      activation.then(() => {
        const run = newRunOf(door.id, before?.id);
        if (!run) throw new Error(`"${door.title}" did not start`);
        return run;
      }),
    ]);
    return { runId: run.id, title: door.title, already: false };
  } finally {
    unsubscribe();
    // A failure once the run exists is in its log, as for a click.
    activation.catch(() => undefined);
  }
}

function stop(target: string) {
  if (!outsideControl.getState()) throw new Error(TURNED_OFF);
  const run = findRun(target);
  if (run.status !== "running") throw new Error(`${run.title} is not running (its last run ${run.status})`);
  void stopRun(run.id);
  return { runId: run.id, title: run.title };
}

async function answerOf({ method, params }: ControlRequest): Promise<unknown> {
  const text = (key: string) => String(params[key] ?? "");
  switch (method) {
    case "list":
      return list();
    case "runs": {
      await readRunLoads().catch(() => undefined);
      return getRegistry()
        .runs.filter((run) => run.status === "running")
        .map(runInfo);
    }
    case "run_info": {
      const run = findRun(text("target"));
      await freshLoads(run);
      return runInfo(getRun(run.id) ?? run);
    }
    case "run":
      return start(text("door"), params.origin === "agent" ? "agent" : "cli");
    case "stop":
      return stop(text("target"));
    default:
      throw new Error(`Unknown request ${method}`);
  }
}

async function answer(request: ControlRequest): Promise<void> {
  let reply: Commands["answer_control"]["args"];
  try {
    reply = { id: request.id, ok: (await answerOf(request)) ?? null };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    reply =
      error instanceof DoorNameError
        ? { id: request.id, error: message, candidates: error.candidates }
        : { id: request.id, error: message };
  }
  await invoke("answer_control", reply);
}

/** Answers requests from outside the window from now on, and tells the host whether they may start doors. */
export async function serveControl(): Promise<void> {
  await listen("door://control", (request) => void answer(request).catch(() => undefined));
  const tell = () => invoke("serve_control", { startDoors: outsideControl.getState() });
  outsideControl.subscribe(() => void tell().catch(() => undefined));
  await tell();
}
