// Running a door again from one of its runs: what the run still has running
// is stopped, its processes are given time to end (a service must let go of
// its port before the next one takes it), then the door is activated as a
// click on its card would.
import type { Door, Project } from "../doors/model";
import { doorStore } from "../doors/store";
import { activateDoor } from "./activate";
import { getRun, isRunActive, runProcs, type Run } from "./registry";
import { killProcesses, stopRun } from "./runs";

/** How long a restart waits for the old run's processes to end before it starts the door anyway. */
export const RESTART_EXIT_WAIT_MS = 5000;
const POLL_MS = 50;

export interface RestartTarget {
  door: Door;
  project: Project | undefined;
}

/** The door a run belongs to, as the store holds it now, and its project; none when the door is gone. */
export function restartTarget(run: Pick<Run, "doorId">): RestartTarget | undefined {
  const { doors, projects } = doorStore.getDocument();
  const door = doors.find((candidate) => candidate.id === run.doorId);
  if (!door) return undefined;
  return { door, project: projects.find((project) => project.id === door.projectId) };
}

async function processesEnded(runId: string, ms: number): Promise<void> {
  const deadline = Date.now() + ms;
  while ((runProcs.get(runId)?.size ?? 0) > 0 && Date.now() < deadline) {
    await new Promise((resume) => setTimeout(resume, POLL_MS));
  }
}

/**
 * Stops the run (or what an ended run left behind), waits for its processes
 * to end, then activates its door. Settles as `activateDoor` does; does
 * nothing when the run or its door is gone.
 */
export async function restartRun(runId: string): Promise<void> {
  const run = getRun(runId);
  const target = run && restartTarget(run);
  if (!target) return;
  if (isRunActive(runId)) await stopRun(runId);
  else await killProcesses(runId);
  await processesEnded(runId, RESTART_EXIT_WAIT_MS);
  await activateDoor(target.door, target.project);
}
