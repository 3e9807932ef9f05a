// React's view of the run registry.
import { useStore } from "../state/useStore";
import { latestRunOfDoor, runRegistry, type RunRegistry } from "./registry";

/** The current registry snapshot; the view re-renders on every change. */
export function useRuns(): RunRegistry {
  return useStore(runRegistry);
}

/** A hook for door cards: whether the door's latest run is running. */
export function isDoorRunning(doorId: string): boolean {
  return useStore(runRegistry, (registry) => latestRunOfDoor(registry.runs, doorId)?.status === "running");
}
