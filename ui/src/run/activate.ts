// What a click on a door does: the one entry point of the run engine.
import { openTarget } from "../host";
import { isKnownDoor, type Door, type Project } from "../doors/model";
import { doorStore } from "../doors/store";
import { navigate } from "../state/routes";
import { runFlow, runScript } from "./fileRuns";
import { runOpener } from "./opener";
import { getRegistry, latestRunOfDoor, selectRun, type RunOrigin } from "./registry";

// Doors whose activation is under way, each with the door's latest run at
// that click. A second click starts nothing more while that is still the
// latest run (a flow first asks the host for a folder); once the new run
// exists, the registry decides, so that a stopped run whose processes linger
// never holds the door.
const starting = new Map<string, { before: string | undefined }>();

/**
 * Settles when the door's work is over (for a run, when its attempts are);
 * rejects with an error for the caller to show as a toast. `origin`: where a
 * request from outside the window came from; the run carries it from its start.
 */
export async function activateDoor(door: Door, project?: Project, origin?: RunOrigin): Promise<void> {
  const latest = latestRunOfDoor(getRegistry().runs, door.id);
  if (latest?.status === "running") return selectRun(latest.id);
  const under = starting.get(door.id);
  if (under && under.before === latest?.id) return;
  const mine = { before: latest?.id };
  starting.set(door.id, mine);
  try {
    await dispatch(door, project, origin);
  } finally {
    if (starting.get(door.id) === mine) starting.delete(door.id);
  }
}

async function dispatch(door: Door, project: Project | undefined, origin: RunOrigin | undefined): Promise<void> {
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
      if (door.file) return runFlow(door, project, origin);
      doorStore.markRun(door.id);
      navigate({ name: "flow", doorId: door.id });
      return;
    case "script":
      return runScript(door, project, origin);
    case "launch":
      return runOpener(door, project, origin);
    default:
      // notes, tasks and lists do nothing when activated
      return;
  }
}
