// React's view of the run registry.
import { useStore } from "../state/useStore";
import { latestRunOfDoor, runRegistry, type Run, type RunRegistry } from "./registry";

/** The current registry snapshot; the view re-renders on every change. */
export function useRuns(): RunRegistry {
  return useStore(runRegistry);
}

/** Whether the door's latest run is running. */
export function isDoorRunning(runs: readonly Run[], doorId: string): boolean {
  return latestRunOfDoor(runs, doorId)?.status === "running";
}

/** For door cards: whether the door is running; the card redraws only when that changes. */
export function useDoorRunning(doorId: string): boolean {
  return useStore(runRegistry, (registry) => isDoorRunning(registry.runs, doorId));
}
