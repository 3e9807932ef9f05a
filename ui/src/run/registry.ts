// The in-memory record of the runs the engine has started, with their steps
// and logs, and the bookkeeping that ties host processes to runs. One
// immutable snapshot plus subscribers; runs are never written anywhere.
import { listen, type ExitEvent, type HostEvents, type LogEvent } from "../host";
import { createStore } from "../state/createStore";
import { endRunLog, keepLine, logLost, sourceKind } from "./logFiles";

export type RunStatus = "running" | "done" | "failed" | "stopped";
export type StepStatus = "wait" | "run" | "bg" | "done" | "fail" | "skip";
export type LogKind = "cmd" | "out" | "err" | "ok" | "info";

export interface RunStep {
  label: string;
  status: StepStatus;
  startedAt?: number;
  ms?: number;
  /** What the step waits for while it runs, shown in its place. */
  note?: string;
  /** How often its service has been started again. */
  restarts?: number;
  /** Set while the step waits for the person to decide about a port already in use. */
  busyPort?: BusyPort;
  /** While its service waits to be started again: when that will be. */
  restartAt?: number;
  /** Its service kept crashing and is not started again. */
  gaveUp?: boolean;
}

export interface BusyPort {
  port: number;
  /** Who holds the port, in a sentence. */
  text: string;
  /** The holder, when it is a process of this user that may be stopped. */
  stoppable?: { pid: number; name: string };
}

export interface LogLine {
  id: number;
  /** When it arrived, in milliseconds since the epoch. */
  time: number;
  text: string;
  kind: LogKind;
  /** The step whose process printed it, in a run of several steps. */
  step?: number;
}

export interface Run {
  id: string;
  doorId: string;
  title: string;
  subtitle: string;
  status: RunStatus;
  steps: RunStep[];
  log: LogLine[];
  startedAt: number;
  endedAt?: number;
  /** Why a failed run failed: the reason of its last failed attempt. */
  error?: string;
  attempt: number;
  attempts: number;
  /** Put back from the history of an earlier session or from disk, not run in this one. */
  restored?: boolean;
  /** Started from outside the window: the command line, or an agent. */
  origin?: RunOrigin;
}

export type RunOrigin = "cli" | "agent";

export interface RunRegistry {
  runs: Run[];
  selectedId: string | null;
}

export const MAX_RUNS = 20;
export const MAX_LOG_LINES = 800;

const store = createStore<RunRegistry>({ runs: [], selectedId: null });
let nextLineId = 0;

// Lines that arrive are folded into one change: a flood brings many
// deliveries of host events between two frames, and nothing shows more than a
// frame's worth of change. They wait here until a timer publishes them (or
// until anything else reads or changes the registry), each with the id and
// place it was given on arrival. A run's waiting lines are cut to its last
// MAX_LOG_LINES, as no more would be kept.
//
// Output after a quiet spell is published in the next task; while output
// keeps coming, at most every PUBLISH_INTERVAL_MS: a flood then redraws the
// panel 20 times a second rather than in every frame, which leaves the page
// the time to take in the output itself. A timer rather than an animation
// frame: a frame asked for is drawn even when the lines it publishes are
// another run's, which nothing shows, and without a GPU every frame drawn
// costs the CPU; a view that shows the lines draws them in its next frame. A
// hidden window draws no frames: its lines wait for the first one after it is
// shown again, at most twice MAX_LOG_LINES a run.
let pendingLines = new Map<string, LogLine[]>();
let flushScheduled = false;
let lastPublished = -Infinity;
const PUBLISH_INTERVAL_MS = 50;

function flushLines(): void {
  if (pendingLines.size === 0) return;
  const lines = pendingLines;
  pendingLines = new Map();
  lastPublished = performance.now();
  store.setState((registry) => ({
    ...registry,
    runs: registry.runs.map((run) => {
      const added = lines.get(run.id);
      return added ? { ...run, log: capLog([...run.log, ...added]) } : run;
    }),
  }));
}

function schedulePublish(): void {
  if (typeof document !== "undefined" && document.hidden) requestAnimationFrame(publishWhenDue);
  else setTimeout(publishWhenDue, Math.max(0, lastPublished + PUBLISH_INTERVAL_MS - performance.now()));
}

function publishWhenDue(): void {
  if (performance.now() - lastPublished < PUBLISH_INTERVAL_MS) return schedulePublish();
  flushScheduled = false;
  flushLines();
}

const capLog = (log: LogLine[]) => (log.length > MAX_LOG_LINES ? log.slice(-MAX_LOG_LINES) : log);

function change(update: (registry: RunRegistry) => RunRegistry): void {
  flushLines();
  store.setState(update);
}

/** The current snapshot. */
export function getRegistry(): RunRegistry {
  flushLines();
  return store.getState();
}

export const runRegistry = { getState: getRegistry, subscribe: store.subscribe };

// Counts every selection of a run (a new run, or a pick of one already listed,
// even the one already selected), for the views that bring it into sight.
const selections = createStore(0);
export const runSelections: Pick<typeof selections, "getState" | "subscribe"> = selections;

export function getRun(runId: string): Run | undefined {
  return getRegistry().runs.find((run) => run.id === runId);
}

export function isRunActive(runId: string): boolean {
  return getRun(runId)?.status === "running";
}

export function updateRun(runId: string, update: (run: Run) => Run): void {
  change((registry) =>
    registry.runs.some((run) => run.id === runId)
      ? { ...registry, runs: registry.runs.map((run) => (run.id === runId ? update(run) : run)) }
      : registry,
  );
}

export function addRun(run: Run): void {
  change((registry) => {
    const running = registry.runs.filter((r) => r.status === "running");
    const others = registry.runs.filter((r) => r.status !== "running");
    const runs = [run, ...running, ...others].slice(0, Math.max(MAX_RUNS, running.length + 1));
    return { runs, selectedId: run.id };
  });
  selections.setState((count) => count + 1);
}

/**
 * Puts back a run of an earlier session, finished, with the given lines as
 * its log, and selects it. A run that is in the registry already is only selected.
 */
export function restoreRun(
  run: Omit<Run, "log">,
  lines: ReadonlyArray<{ time: number; text: string; kind: LogKind }>,
): void {
  if (getRun(run.id)) return selectRun(run.id);
  const log = capLog(lines.map(({ time, text, kind }) => ({ id: nextLineId++, time, text, kind })));
  addRun({ ...run, log, restored: true });
}

/** Appends one of the engine's own lines, which also goes to the run's log file. */
export function appendLog(runId: string, text: string, kind: LogKind): void {
  const line = { id: nextLineId++, time: Date.now(), text, kind };
  updateRun(runId, (run) => ({ ...run, log: capLog([...run.log, line]) }));
  keepLine(runId, text, kind);
}

// Files a line of host output without publishing it yet.
function queueLine(runId: string, text: string, kind: LogKind, step: number | undefined): void {
  const lines = pendingLines.get(runId);
  const line: LogLine = { id: nextLineId++, time: Date.now(), text, kind };
  if (step !== undefined) line.step = step;
  if (!lines) pendingLines.set(runId, [line]);
  else if (lines.push(line) >= 2 * MAX_LOG_LINES) lines.splice(0, lines.length - MAX_LOG_LINES);
  if (!flushScheduled) {
    flushScheduled = true;
    schedulePublish();
  }
}

/** `at`: when the change happened; a step that ends then is stamped with its duration up to it. */
export function updateStep(runId: string, index: number, patch: Partial<RunStep>, at = Date.now()): void {
  updateRun(runId, (run) => ({
    ...run,
    steps: run.steps.map((step, i) => {
      if (i !== index) return step;
      const ends = (patch.status === "done" || patch.status === "fail") && step.startedAt !== undefined;
      return ends ? { ...step, ...patch, ms: at - step.startedAt! } : { ...step, ...patch };
    }),
  }));
}

/** `at`: when the run ended (its last step's end, when the engine knows it). */
export function finishRun(runId: string, status: "done" | "failed", error?: string, at = Date.now()): void {
  if (!isRunActive(runId)) return;
  updateRun(runId, (run) => ({ ...run, status, endedAt: at, ...(error === undefined ? {} : { error }) }));
  endRunLog(runId);
}

export function selectRun(runId: string): void {
  change((registry) => ({ ...registry, selectedId: runId }));
  selections.setState((count) => count + 1);
}

export function clearFinishedRuns(): void {
  change((registry) => {
    const runs = registry.runs.filter((run) => run.status === "running");
    return { runs, selectedId: runs[0]?.id ?? null };
  });
}

/** The run the panel shows: the selected one, else the first. */
export function shownRun(registry: RunRegistry): Run | undefined {
  return registry.runs.find((run) => run.id === registry.selectedId) ?? registry.runs[0];
}

export function latestRunOfDoor(runs: readonly Run[], doorId: string): Run | undefined {
  return runs.find((run) => run.doorId === doorId);
}

// Process bookkeeping, never shown.
export const procRuns = new Map<string, string>();
export const runProcs = new Map<string, Set<string>>();
export const exitWaiters = new Map<string, (code: number | null) => void>();
/** Output of processes outside any run, for whoever started them. */
export const procOutput = new Map<string, (line: string) => void>();
/** Watchers of a run process's output lines, beside its run's log. */
export const procLines = new Map<string, (line: string) => void>();
/** The step each run process belongs to, in runs of several steps. */
export const procSteps = new Map<string, number>();
export const backgroundRuns = new Set<string>();

// Runs kept going while a service of theirs is between two of its processes.
const holds = new Map<string, number>();

/** Keeps the run from ending for want of processes until the returned release is called (once). */
export function holdRun(runId: string): () => void {
  holds.set(runId, (holds.get(runId) ?? 0) + 1);
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    const left = (holds.get(runId) ?? 1) - 1;
    if (left > 0) holds.set(runId, left);
    else holds.delete(runId);
    checkBackgroundDone(runId);
  };
}

/** Ends a run whose steps all succeeded once none of its processes is alive. */
export function checkBackgroundDone(runId: string): void {
  if (!backgroundRuns.has(runId) || (runProcs.get(runId)?.size ?? 0) > 0 || holds.has(runId)) return;
  updateRun(runId, (run) => ({
    ...run,
    steps: run.steps.map((step) => (step.status === "bg" ? { ...step, status: "done" } : step)),
  }));
  finishRun(runId, "done");
}

function onLog({ procId, stream, line }: LogEvent): void {
  const runId = procRuns.get(procId);
  if (runId) {
    queueLine(runId, line, sourceKind(stream, line), procSteps.get(procId));
    procLines.get(procId)?.(line);
  } else procOutput.get(procId)?.(line);
}

function onExit({ procId, code }: ExitEvent): void {
  const runId = procRuns.get(procId);
  const waiter = exitWaiters.get(procId);
  procRuns.delete(procId);
  exitWaiters.delete(procId);
  procLines.delete(procId);
  procSteps.delete(procId);
  if (runId) {
    runProcs.get(runId)?.delete(procId);
    checkBackgroundDone(runId);
  }
  waiter?.(code);
}

// Each event is subscribed once; a subscription that failed is tried again
// by the next call, and one that worked is never made twice.
const subscribed = new Map<keyof HostEvents, Promise<unknown>>();

function subscribeOnce<E extends keyof HostEvents>(event: E, handler: (payload: HostEvents[E]) => void) {
  let subscription = subscribed.get(event);
  if (!subscription) {
    subscription = listen(event, handler);
    subscribed.set(event, subscription);
    subscription.catch(() => subscribed.delete(event));
  }
  return subscription;
}

let wiring: Promise<void> | undefined;

/**
 * Subscribes once to the host's output and exit events and to its word that a
 * run's log file loses lines; every call shares that subscription. When it
 * fails, whoever awaits it gets the error (a run's start fails with it) and
 * the next call tries again.
 */
export function wireRunEvents(): Promise<void> {
  if (!wiring) {
    const attempt = Promise.all([
      subscribeOnce("door://log", onLog),
      subscribeOnce("door://exit", onExit),
      subscribeOnce("door://log-lost", logLost),
    ]).then(() => undefined);
    wiring = attempt;
    attempt.catch(() => {
      if (wiring === attempt) wiring = undefined;
    });
  }
  return wiring;
}
