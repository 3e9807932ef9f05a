// Where the run panel shows: in a wide window the project page's column,
// which can be hidden; in a narrow one a drawer over the page, closed until
// opened. One value for the whole document.
import { createStore, type Store } from "./createStore";

export interface RunPanelState {
  readonly drawerOpen: boolean;
  readonly columnHidden: boolean;
  /** Whether focus moves into the panel as it shows: it was opened by a key or a button, not by a run. */
  readonly takeFocus: boolean;
}

const store = createStore<RunPanelState>({ drawerOpen: false, columnHidden: false, takeFocus: false });
/** The current value, for reading and subscribing; it changes only through the functions below. */
export const runPanel: Pick<Store<RunPanelState>, "getState" | "subscribe"> = store;

function update(changes: Partial<RunPanelState>): void {
  store.setState((current) => ({ ...current, ...changes }));
}

/** Opens the drawer; with `focus`, focus moves into it. */
export function openRunDrawer({ focus }: { focus: boolean }): void {
  update({ drawerOpen: true, takeFocus: focus });
}

export function closeRunDrawer(): void {
  update({ drawerOpen: false, takeFocus: false });
}

/** Shows the panel where it is hidden and hides it where it shows: the column when `wide`, else the drawer. */
export function toggleRunPanel(wide: boolean): void {
  const { drawerOpen, columnHidden } = store.getState();
  if (wide) update({ columnHidden: !columnHidden, takeFocus: columnHidden });
  else update({ drawerOpen: !drawerOpen, takeFocus: !drawerOpen });
}

/** Called once focus has moved into the panel. */
export function focusTaken(): void {
  update({ takeFocus: false });
}
