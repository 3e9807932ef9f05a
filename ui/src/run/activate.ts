// What a click on a door does: the one entry point of the run engine.
import { openTarget } from "../host";
import { isKnownDoor, type Door, type Project } from "../doors/model";
import { doorStore } from "../doors/store";
import { navigate } from "../state/routes";
import { runFlow, runScript } from "./fileRuns";
import { runOpener } from "./opener";
import { getRegistry, latestRunOfDoor, selectRun } from "./registry";

// Doors whose activation is under way, so that a second click before the run
// exists (a flow first asks the host for a folder) starts nothing more.
const starting = new Set<string>();

/**
 * Settles when the door's work is over (for a run, when its attempts are);
 * rejects with an error for the caller to show as a toast.
 */
export async function activateDoor(door: Door, project?: Project): Promise<void> {
  const running = latestRunOfDoor(getRegistry().runs, door.id);
  if (running?.status === "running") return selectRun(running.id);
  if (starting.has(door.id)) return;
  starting.add(door.id);
  try {
    await dispatch(door, project);
  } finally {
    starting.delete(door.id);
  }
}

async function dispatch(door: Door, project: Project | undefined): Promise<void> {
  if (!isKnownDoor(door)) {
    const record = door as { title?: unknown; id?: unknown };
    throw new Error(`"${String(record.title ?? record.id)}" can't be opened: its record is incomplete`);
  }
  switch (door.kind) {
    case "link":
      await openTarget(door.target);
      doorStore.markRun(door.id);
      return;
    case "flow":
      if (door.file) return runFlow(door, project);
      doorStore.markRun(door.id);
      navigate({ name: "flow", doorId: door.id });
      return;
    case "script":
      return runScript(door, project);
    case "launch":
      return runOpener(door, project);
    default:
      // notes, tasks and lists do nothing when activated
      return;
  }
}
