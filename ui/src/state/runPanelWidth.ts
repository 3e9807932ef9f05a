// The width of the run panel's column in a wide window: dragged (or moved
// with the arrow keys) between 320 px and 70% of the window, and kept in
// local storage. Until it is set, the column takes 40% of a window of 1280 px
// or more, and its least width in a narrower one.
import { createStore, type Store } from "./createStore";

export const RUN_PANEL_WIDTH_KEY = "vexa-home:run-panel-width";
export const MIN_PANEL_WIDTH = 320;
const MAX_SHARE = 0.7;
const DEFAULT_SHARE = 0.4;
const DEFAULT_SHARE_FROM = 1280;

function read(): number | null {
  try {
    const stored = Number(window.localStorage.getItem(RUN_PANEL_WIDTH_KEY) ?? NaN);
    return Number.isFinite(stored) && stored > 0 ? stored : null;
  } catch {
    return null;
  }
}

const store = createStore<number | null>(read());
/** The width set, in pixels, or null while none is; it changes only through `setRunPanelWidth`. */
export const runPanelWidth: Pick<Store<number | null>, "getState" | "subscribe"> = store;

/** The column's width in a window `windowWidth` px wide, for the width set (or none). */
export function panelWidth(set: number | null, windowWidth: number): number {
  const max = Math.max(MIN_PANEL_WIDTH, Math.round(windowWidth * MAX_SHARE));
  const wanted = set ?? (windowWidth >= DEFAULT_SHARE_FROM ? Math.round(windowWidth * DEFAULT_SHARE) : MIN_PANEL_WIDTH);
  return Math.min(max, Math.max(MIN_PANEL_WIDTH, Math.round(wanted)));
}

/** Sets the width, as it shows in a window `windowWidth` px wide, and keeps it. */
export function setRunPanelWidth(width: number, windowWidth: number): void {
  const shown = panelWidth(width, windowWidth);
  store.setState(shown);
  try {
    window.localStorage.setItem(RUN_PANEL_WIDTH_KEY, String(shown));
  } catch {
    // kept for this session only
  }
}
