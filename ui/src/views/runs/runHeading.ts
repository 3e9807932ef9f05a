// What the head of the run panel calls the shown run: the run going on, the
// door's last run of this session, or a run of the past by its date and time.
import { latestRunOfDoor, type Run } from "../../run/registry";

export function runHeading(run: Run, runs: readonly Run[]): string {
  if (run.status === "running") return "Now running";
  if (!run.restored && latestRunOfDoor(runs, run.doorId) === run) return "Last run";
  return new Date(run.startedAt).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}
