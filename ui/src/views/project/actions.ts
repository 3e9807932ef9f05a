// What the page's pencils and folder button do.
import { pickPath } from "../../host";
import type { Door, Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { openDoorDialog } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError } from "../../state/toasts";

/** Scripts open in the script editor, flows in the flow builder, every other door in the door editor. */
export function editDoor(door: Door): void {
  if (door.kind === "script") navigate({ name: "script", doorId: door.id });
  else if (door.kind === "flow") navigate({ name: "flow", doorId: door.id });
  else openDoorDialog({ projectId: door.projectId, door });
}

/** Asks for the project's folder and stores it; failures end in an error toast. */
export async function pickProjectFolder(project: Project): Promise<void> {
  try {
    const path = await pickPath({ directory: true, title: `Folder for ${project.title}` });
    if (path === null) return;
    // The project as stored now: other fields may have changed while the picker was open.
    const stored = doorStore.findProject(project.id) ?? project;
    doorStore.updateProject({ ...stored, path });
  } catch (error) {
    reportError(error);
  }
}
