// React's view of the run registry.
import { useStore } from "../state/useStore";
import { latestRunOfDoor, runRegistry, shownRun, type Run, type RunRegistry } from "./registry";

// The registry as the run panel draws it. The panel draws the lines of the
// shown run only, so a change that only adds lines to the log of another run
// keeps the snapshot drawn before: runs printing in the background redraw
// nothing.
let drawn: RunRegistry | undefined;
const panelRegistry = {
  subscribe: runRegistry.subscribe,
  getState(): RunRegistry {
    const next = runRegistry.getState();
    if (drawn === undefined || !onlyOtherLogsChanged(drawn, next)) drawn = next;
    return drawn;
  },
};

function onlyOtherLogsChanged(before: RunRegistry, after: RunRegistry): boolean {
  if (before.selectedId !== after.selectedId || before.runs.length !== after.runs.length) return false;
  const shown = shownRun(after);
  return after.runs.every((run, i) => {
    const was = before.runs[i]!;
    return run === was || (run !== shown && run.id === was.id && sameButLog(run, was));
  });
}

/** Whether two snapshots of a run differ at most in their log. */
export function sameButLog(a: Run, b: Run): boolean {
  const keys = Object.keys(a) as (keyof Run)[];
  return keys.length === Object.keys(b).length && keys.every((key) => key === "log" || a[key] === b[key]);
}

/**
 * The registry snapshot for the run panel: it re-renders on every change but new lines of runs it does not show,
 * unless it draws every run's lines.
 */
export function usePanelRuns(everyLog = false): RunRegistry {
  return useStore(everyLog ? runRegistry : panelRegistry);
}

/** Whether the door's latest run is running. */
export function isDoorRunning(runs: readonly Run[], doorId: string): boolean {
  return latestRunOfDoor(runs, doorId)?.status === "running";
}

/** For door cards: whether the door is running; the card redraws only when that changes. */
export function useDoorRunning(doorId: string): boolean {
  return useStore(runRegistry, (registry) => isDoorRunning(registry.runs, doorId));
}
