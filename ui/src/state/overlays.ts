// Which overlays are open: the launcher, the two editing dialogs and the
// dialog of commands found in a project's folder. One value for the whole
// document; the shell draws each overlay while its field is set.
import type { Door, DoorKind, Project } from "../doors/model";
import { createStore, type Store } from "./createStore";

export interface DoorDialogArgs {
  readonly projectId: string;
  /** The door to edit; a new door when absent. */
  readonly door?: Door;
  /** The kind preselected for a new door. */
  readonly kind?: DoorKind;
}

export interface ProjectDialogArgs {
  /** The project to edit; a new project when absent. */
  readonly project?: Project;
}

export interface FoundDialogArgs {
  /** The project whose folder's commands are offered. */
  readonly projectId: string;
}

export interface OverlayState {
  readonly launcher: boolean;
  readonly doorDialog: DoorDialogArgs | null;
  readonly projectDialog: ProjectDialogArgs | null;
  readonly foundDialog: FoundDialogArgs | null;
}

const closed: OverlayState = { launcher: false, doorDialog: null, projectDialog: null, foundDialog: null };
const store = createStore<OverlayState>(closed);
/** The current flags, for reading and subscribing; they change only through the functions below. */
export const overlays: Pick<Store<OverlayState>, "getState" | "subscribe"> = store;

function update(changes: Partial<OverlayState>): void {
  store.setState((current) => ({ ...current, ...changes }));
}

/** Opens (or closes) the launcher; it never opens over a dialog, where it would be drawn out of sight. */
export function openLauncher(open = true): void {
  const { doorDialog, projectDialog, foundDialog } = store.getState();
  if (open && (doorDialog !== null || projectDialog !== null || foundDialog !== null)) return;
  update({ launcher: open });
}

export function openDoorDialog(args: DoorDialogArgs): void {
  update({ doorDialog: args, launcher: false });
}

export function openProjectDialog(args: ProjectDialogArgs = {}): void {
  update({ projectDialog: args, launcher: false });
}

export function openFoundDialog(args: FoundDialogArgs): void {
  update({ foundDialog: args, launcher: false });
}

export function closeOverlays(): void {
  update(closed);
}

export function anyOverlayOpen(state: OverlayState = store.getState()): boolean {
  return state.launcher || state.doorDialog !== null || state.projectDialog !== null || state.foundDialog !== null;
}
