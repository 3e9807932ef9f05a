// Where the run panel shows: in a wide window the project page's column,
// which can be hidden or expanded over the whole area under the header; in a
// narrow one a drawer over the page, closed until opened. One value for the
// whole document.
import { createStore, type Store } from "./createStore";

export interface RunPanelState {
  readonly drawerOpen: boolean;
  readonly columnHidden: boolean;
  /** The column takes the whole area under the header. */
  readonly expanded: boolean;
  /** Whether focus moves into the panel as it shows: it was opened by a key or a button, not by a run. */
  readonly takeFocus: boolean;
  /** The shown run's search was asked for (Control+F) and the panel has not opened it yet. */
  readonly searchPending: boolean;
  /** "All output" shows while the count of run selections is still this one (a run chosen or started shows that run). */
  readonly allOutputAt: number | null;
}

const store = createStore<RunPanelState>({
  drawerOpen: false,
  columnHidden: false,
  expanded: false,
  takeFocus: false,
  searchPending: false,
  allOutputAt: null,
});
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
  if (wide) update({ columnHidden: !columnHidden, expanded: false, takeFocus: columnHidden });
  else update({ drawerOpen: !drawerOpen, takeFocus: !drawerOpen });
}

/** Gives the column the whole area under the header, or the page back; a hidden column shows, expanded. */
export function toggleExpanded(): void {
  const { expanded, columnHidden } = store.getState();
  update({ expanded: !expanded || columnHidden, columnHidden: false, takeFocus: columnHidden });
}

/** Asks the shown panel to open its log's search (and the drawer in a narrow window). */
export function requestLogSearch(wide: boolean): void {
  update(wide ? { searchPending: true } : { searchPending: true, drawerOpen: true });
}

/** Called once the panel has opened the search it was asked for. */
export function logSearchOpened(): void {
  update({ searchPending: false });
}

/** Called once focus has moved into the panel. */
export function focusTaken(): void {
  update({ takeFocus: false });
}

/** Shows all output of the project until the next run selection (`selection`: the count of selections so far). */
export function showAllOutput(selection: number): void {
  update({ allOutputAt: selection });
}
