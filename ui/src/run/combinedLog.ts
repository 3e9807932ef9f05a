// The output of a project's runs as one log: the lines of each of its doors'
// live runs (and of a door's latest run once it is over, until cleared), in
// the order they arrived. A view over the registry's runs: it lists their own
// line objects, never copies of them, and finds a line's run again when it is
// drawn. The runs' logs (each in arrival order) merge by the time each line
// arrived and, within one millisecond, by id: ids are handed out in order of
// arrival across all runs. (A run read back from disk gets its ids when it is
// read, its lines keep their times.)
import type { LogLine, Run } from "./registry";

/** How many colours tell the doors apart (the style sheet's `log-from-0` to `log-from-7`). */
export const DOOR_COLOURS = 8;

/**
 * The runs a project's combined log shows, in the order of the project's
 * doors: every running run of its doors, and for each door without one, its
 * latest run.
 */
export function projectRuns(runs: readonly Run[], doorIds: readonly string[]): Run[] {
  const order = new Map(doorIds.map((id, index) => [id, index]));
  const live = new Set(runs.filter((run) => run.status === "running").map((run) => run.doorId));
  const latest = new Set<string>();
  const shown = runs.filter((run) => {
    if (!order.has(run.doorId)) return false;
    if (run.status === "running") return true;
    if (live.has(run.doorId) || latest.has(run.doorId)) return false;
    latest.add(run.doorId);
    return true;
  });
  return shown.sort((a, b) => order.get(a.doorId)! - order.get(b.doorId)!);
}

/** The colour of a door's lines: by its place among the project's doors, so neighbours differ. */
export function doorColour(doorIds: readonly string[], doorId: string): number {
  return Math.max(0, doorIds.indexOf(doorId)) % DOOR_COLOURS;
}

/** What leads a line in the combined log: the door's title, and the step's label in a run of several steps. */
export function lineLabel(run: Run, line: LogLine): string {
  const step = line.step === undefined || run.steps.length < 2 ? undefined : run.steps[line.step];
  return step ? `${run.title} \u00b7 ${step.label}` : run.title;
}

export interface CombinedLog {
  /** Every line of the runs, in arrival order: the runs' own line objects. */
  readonly lines: readonly LogLine[];
  /** The run a line of `lines` belongs to. */
  runOf(line: LogLine): Run | undefined;
  /** What leads a line of `lines`, and its door's colour. */
  fromOf(line: LogLine): { label: string; colour: number } | undefined;
}

function combined(lines: readonly LogLine[], runs: readonly Run[], doorIds: readonly string[]): CombinedLog {
  const runOf = (line: LogLine) => findRun(runs, line);
  return {
    lines,
    runOf,
    fromOf(line) {
      const run = runOf(line);
      return run && { label: lineLabel(run, line), colour: doorColour(doorIds, run.doorId) };
    },
  };
}

/** The runs' lines merged by arrival; `doorIds`, the project's doors in order, give them their colours. */
export function combineRuns(runs: readonly Run[], doorIds: readonly string[] = []): CombinedLog {
  const logs = runs.map((run) => run.log).filter((log) => log.length > 0);
  if (logs.length === 0) return combined([], runs, doorIds);
  let lines: LogLine[];
  if (logs.length === 1) lines = logs[0]!.slice();
  else {
    lines = new Array<LogLine>(logs.reduce((sum, log) => sum + log.length, 0));
    const at = logs.map(() => 0);
    for (let n = 0; n < lines.length; n++) {
      let next = -1;
      for (let k = 0; k < logs.length; k++) {
        const line = logs[k]![at[k]!];
        if (line && (next < 0 || arrivedBefore(line, logs[next]![at[next]!]!))) next = k;
      }
      lines[n] = logs[next]![at[next]!++]!;
    }
  }
  return combined(lines, runs, doorIds);
}

const arrivedBefore = (a: LogLine, b: LogLine) => a.time < b.time || (a.time === b.time && a.id < b.id);

// The run whose log holds the line: its ids ascend, so a search by halves finds it.
function findRun(runs: readonly Run[], wanted: LogLine): Run | undefined {
  for (const run of runs) {
    const { log } = run;
    if (log.length === 0 || wanted.id < log[0]!.id || wanted.id > log[log.length - 1]!.id) continue;
    let low = 0;
    let high = log.length - 1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const id = log[middle]!.id;
      if (id === wanted.id) return log[middle] === wanted ? run : undefined;
      if (id < wanted.id) low = middle + 1;
      else high = middle - 1;
    }
  }
  return undefined;
}

/**
 * A merge that is made again only when a log changed: the same logs give back
 * the same lines (and the same combined log while the runs and doors are the
 * same too).
 */
export function createCombiner(): (runs: readonly Run[], doorIds: readonly string[]) => CombinedLog {
  let last: { runs: readonly Run[]; doorIds: readonly string[]; combined: CombinedLog } | undefined;
  return (runs, doorIds) => {
    const before = last?.runs;
    const sameLogs = before?.length === runs.length && runs.every((run, k) => run.log === before[k]!.log);
    if (!sameLogs) last = { runs, doorIds, combined: combineRuns(runs, doorIds) };
    else if (doorIds !== last!.doorIds || runs.some((run, k) => run !== before[k])) {
      last = { runs, doorIds, combined: combined(last!.combined.lines, runs, doorIds) };
    }
    return last!.combined;
  };
}
