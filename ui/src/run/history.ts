// The runs of earlier sessions and this one, kept across restarts: each run's
// record without its log (the log is in the run's file on disk), at most 20
// per door, and which run the panel showed last. Fed by the run registry,
// stored in the page's local storage.
import { createStore } from "../state/createStore";
import { MAX_LOG_LINES, restoreRun, runRegistry, type Run, type RunRegistry } from "./registry";
import { readRunLog, removeRunLogs } from "./logFiles";

export type PastRun = Omit<Run, "log">;

export interface RunHistory {
  /** Newest first. */
  runs: PastRun[];
  /** The run the panel showed last. */
  shownId: string | null;
}

export const PAST_RUNS_PER_DOOR = 20;
const HISTORY_KEY = "vexa-home:run-history";

function load(): RunHistory {
  try {
    const stored = JSON.parse(localStorage.getItem(HISTORY_KEY) ?? "null") as Partial<RunHistory> | null;
    const runs = Array.isArray(stored?.runs) ? stored.runs.filter(isPastRun) : [];
    return {
      // A run still running when the app quit was ended with it.
      runs: runs.map((run) => (run.status === "running" ? { ...run, status: "stopped" } : run)),
      shownId: typeof stored?.shownId === "string" ? stored.shownId : null,
    };
  } catch {
    return { runs: [], shownId: null };
  }
}

function isPastRun(value: unknown): value is PastRun {
  const run = value as PastRun | null;
  return (
    typeof run === "object" &&
    run !== null &&
    typeof run.id === "string" &&
    typeof run.doorId === "string" &&
    typeof run.title === "string" &&
    typeof run.startedAt === "number" &&
    Array.isArray(run.steps)
  );
}

const store = createStore<RunHistory>(load());
export const runHistory = { getState: store.getState, subscribe: store.subscribe };

function save(history: RunHistory): void {
  try {
    localStorage.setItem(HISTORY_KEY, JSON.stringify(history));
  } catch {
    // a full or refused storage keeps the history of this session only
  }
}

const record = ({ log: _, ...past }: Run): PastRun => past;

function sameRecord(past: PastRun | undefined, run: Run): boolean {
  return (
    past !== undefined &&
    past.status === run.status &&
    past.steps === run.steps &&
    past.attempt === run.attempt &&
    past.endedAt === run.endedAt &&
    past.title === run.title &&
    past.origin === run.origin
  );
}

// Takes the registry's runs in: changed records replace their old ones, new
// ones go first; past the cap per door the oldest records and their files go.
function take(registry: RunRegistry): void {
  const history = store.getState();
  const byId = new Map(history.runs.map((past) => [past.id, past]));
  const changed = registry.runs.filter((run) => !sameRecord(byId.get(run.id), run));
  const shownId = registry.selectedId ?? registry.runs[0]?.id ?? history.shownId;
  if (changed.length === 0 && shownId === history.shownId) return;
  const updates = new Map(changed.map((run) => [run.id, record(run)]));
  const added = changed.filter((run) => !byId.has(run.id)).map(record);
  const merged = [...added, ...history.runs.map((past) => updates.get(past.id) ?? past)].sort(
    (a, b) => b.startedAt - a.startedAt,
  );
  const perDoor = new Map<string, number>();
  const dropped: string[] = [];
  const runs = merged.filter((past) => {
    const count = (perDoor.get(past.doorId) ?? 0) + 1;
    perDoor.set(past.doorId, count);
    if (count <= PAST_RUNS_PER_DOOR) return true;
    dropped.push(past.id);
    return false;
  });
  const next = { runs, shownId };
  store.setState(next);
  save(next);
  removeRunLogs(dropped).catch(() => undefined);
}

/** Follows the registry from now on; gives back the function that stops it. */
export function trackRuns(): () => void {
  take(runRegistry.getState());
  return runRegistry.subscribe(take);
}

// Each door's newest run, worked out once per history.
const latestByDoor = new WeakMap<RunHistory, ReadonlyMap<string, PastRun>>();

/** The door's newest run in the history, if it has one. */
export function lastRunOfDoor(history: RunHistory, doorId: string): PastRun | undefined {
  let latest = latestByDoor.get(history);
  if (!latest) {
    const byDoor = new Map<string, PastRun>();
    for (const past of history.runs) if (!byDoor.has(past.doorId)) byDoor.set(past.doorId, past);
    latestByDoor.set(history, (latest = byDoor));
  }
  return latest.get(doorId);
}

/** The doors whose newest run failed (gave up included). */
export function failedDoorIds(history: RunHistory): Set<string> {
  const ids = new Set<string>();
  for (const past of history.runs) {
    if (past.status === "failed" && lastRunOfDoor(history, past.doorId) === past) ids.add(past.doorId);
  }
  return ids;
}

/** The door's runs in the history, newest first. */
export function pastRunsOfDoor(history: RunHistory, doorId: string): PastRun[] {
  return history.runs.filter((past) => past.doorId === doorId);
}

/**
 * Puts a past run back into the registry with the end of its log read from
 * its file, and shows it. A run without a file shows with an empty log.
 */
export async function showPastRun(runId: string): Promise<void> {
  const past = store.getState().runs.find((run) => run.id === runId);
  if (!past) return;
  const head = await readRunLog(runId, 0, 0);
  const total = head?.total ?? 0;
  const tail = total > 0 ? await readRunLog(runId, Math.max(0, total - MAX_LOG_LINES), MAX_LOG_LINES) : null;
  restoreRun(past, tail?.lines ?? []);
}

/** After a restart: the run the panel showed before, if it is still in the history. */
export async function showLastShownRun(): Promise<void> {
  const { shownId } = store.getState();
  if (shownId && runRegistry.getState().runs.length === 0) await showPastRun(shownId);
}

/**
 * Forgets finished runs (of one door, or all) and removes their files; runs
 * still going on in the registry stay.
 */
export async function clearHistory(doorId?: string): Promise<void> {
  const running = new Set(
    runRegistry
      .getState()
      .runs.filter((run) => run.status === "running")
      .map((run) => run.id),
  );
  const history = store.getState();
  const gone = history.runs.filter((past) => !running.has(past.id) && (doorId === undefined || past.doorId === doorId));
  if (gone.length === 0) return;
  const goneIds = new Set(gone.map((past) => past.id));
  const next = {
    runs: history.runs.filter((past) => !goneIds.has(past.id)),
    shownId: history.shownId !== null && goneIds.has(history.shownId) ? null : history.shownId,
  };
  store.setState(next);
  save(next);
  await removeRunLogs([...goneIds]);
}
