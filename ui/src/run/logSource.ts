// The lines of a shown log, a window at a time: from the run's file on disk,
// asked of the host a page at a time with a few pages kept, or from the lines
// kept in memory. A view asks for the lines it is about to show and redraws
// when they are at hand.
import { createStore, type Store } from "../state/createStore";
import { readRunLog, type FileLine } from "./logFiles";

export interface LogSourceState {
  /** How many lines there are; null until known. */
  total: number | null;
  /** Why the file cannot be read (it is gone, say); null while it can. */
  failure: string | null;
  /** Goes up whenever lines arrive. */
  version: number;
  /** Lines dropped from the start of the file to keep the budget; lines are counted from the first one kept. */
  dropped: number;
}

export interface LogSource extends Pick<Store<LogSourceState>, "getState" | "subscribe"> {
  /** Whether the lines come from the run's file (else from memory). */
  readonly onDisk: boolean;
  /** The line at `index`, when it is at hand. */
  line(index: number): FileLine | undefined;
  /** Asks for the lines at these indexes that are not at hand. */
  want(indexes: Iterable<number>): void;
  /** Asks again how many lines there are: a live run's file grows. */
  refresh(): void;
}

export const PAGE_LINES = 256;
// Pages kept: many screens' worth, a small part of a long log.
const MAX_PAGES = 64;

export const FILE_GONE = "The log file is gone: only the lines kept in memory are shown.";

/** The lines of a run's file, read from the host as they are wanted. */
export function fileLines(runId: string): LogSource {
  const store = createStore<LogSourceState>({ total: null, failure: null, version: 0, dropped: 0 });
  const pages = new Map<number, FileLine[]>();
  const loading = new Set<number>();
  let refreshing = false;

  const fail = (reason: unknown) => {
    if (store.getState().failure !== null) return;
    const failure =
      reason === null
        ? FILE_GONE
        : `${reason instanceof Error ? reason.message : String(reason)}. Only the lines kept in memory are shown.`;
    store.setState((state) => ({ ...state, failure }));
  };
  // Lines dropped meanwhile move every later line up: the pages read before are read again.
  const learn = ({ total, dropped }: { total: number; dropped: number }) => {
    if (dropped !== store.getState().dropped) {
      pages.clear();
      store.setState((state) => ({ ...state, total, dropped, version: state.version + 1 }));
    } else if (store.getState().total !== total) {
      store.setState((state) => ({ ...state, total }));
    }
  };
  // A page is whole when it is full, or reaches the end of the file as last known.
  const whole = (page: number) => {
    const lines = pages.get(page);
    if (!lines) return false;
    const total = store.getState().total;
    return lines.length === PAGE_LINES || (total !== null && page * PAGE_LINES + lines.length >= total);
  };
  const load = (page: number) => {
    loading.add(page);
    readRunLog(runId, page * PAGE_LINES, PAGE_LINES).then(
      (window) => {
        loading.delete(page);
        if (!window) return fail(null);
        learn(window);
        pages.delete(page); // kept as the newest
        pages.set(page, window.lines);
        while (pages.size > MAX_PAGES) pages.delete(pages.keys().next().value!);
        store.setState((state) => ({ ...state, total: window.total, version: state.version + 1 }));
      },
      (error: unknown) => {
        loading.delete(page);
        fail(error);
      },
    );
  };
  return {
    onDisk: true,
    getState: store.getState,
    subscribe: store.subscribe,
    line(index) {
      return pages.get(Math.floor(index / PAGE_LINES))?.[index % PAGE_LINES];
    },
    want(indexes) {
      if (store.getState().failure !== null) return;
      const total = store.getState().total;
      for (const index of indexes) {
        const page = Math.floor(index / PAGE_LINES);
        if (index < 0 || (total !== null && index >= total) || loading.has(page) || whole(page)) continue;
        load(page);
      }
    },
    refresh() {
      if (refreshing || store.getState().failure !== null) return;
      refreshing = true;
      readRunLog(runId, 0, 0).then(
        (window) => {
          refreshing = false;
          if (window) learn(window);
          else fail(null);
        },
        (error: unknown) => {
          refreshing = false;
          fail(error);
        },
      );
    },
  };
}

/** Lines already in memory, all at hand. */
export function memoryLines(lines: readonly FileLine[]): LogSource {
  const state: LogSourceState = { total: lines.length, failure: null, version: 0, dropped: 0 };
  return {
    onDisk: false,
    getState: () => state,
    subscribe: () => () => undefined,
    line: (index) => lines[index],
    want: () => undefined,
    refresh: () => undefined,
  };
}
