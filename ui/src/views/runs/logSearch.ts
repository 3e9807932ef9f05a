// Searching a run's log: what is searched for and how, the matching lines of
// the last search that answered, the current match, and the filter that
// shows only the matching lines with some lines around each. Typing searches
// once the typing pauses; a newer search wins over an older one still under
// way. Where the lines are searched is the caller's: the host searches the
// whole file, the page its lines in memory.
import type { LogMatches, LogSearch } from "../../run/logFiles";
import { createStore, type Store } from "../../state/createStore";
import { terminalLine } from "./terminalLine";

export const SEARCH_DEBOUNCE_MS = 200;
/** While a searched log keeps growing, it is searched again at most this often. */
export const GROWN_SEARCH_MS = 500;

export interface LogSearchState extends LogSearch {
  /** Show only the matching lines, with `context` lines before and after each. */
  filter: boolean;
  context: number;
  /** The last search that answered, and what it looked for; null before any. */
  result: (LogMatches & { search: LogSearch }) | null;
  /** Why the search could not be made (an invalid regular expression). */
  error: string | null;
  /** Index into the result's matches. */
  current: number;
}

export type Searcher = (search: LogSearch) => Promise<LogMatches | null>;

export interface LogSearchControl extends Pick<Store<LogSearchState>, "getState" | "subscribe"> {
  /** Changes what is searched for, or how; the search follows once typing pauses. */
  set(changes: Partial<LogSearch>): void;
  setFilter(filter: boolean, context?: number): void;
  /** Moves to the next (1) or previous (-1) match, round from the last to the first and back. */
  step(by: 1 | -1): void;
  /** Searches again now, for what is asked (a live log has grown). */
  refresh(): void;
  /** The log has grown: searches again soon, at most once in `GROWN_SEARCH_MS` while lines keep coming. */
  grown(): void;
  dispose(): void;
}

const INITIAL: LogSearchState = {
  query: "",
  regex: false,
  caseSensitive: false,
  filter: false,
  context: 0,
  result: null,
  error: null,
  current: 0,
};

export function createLogSearch(search: Searcher): LogSearchControl {
  const store = createStore<LogSearchState>(INITIAL);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let asked = 0;

  const run = () => {
    timer = undefined;
    const ask = ++asked;
    const { query, regex, caseSensitive } = store.getState();
    const wanted: LogSearch = { query, regex, caseSensitive };
    if (query === "") {
      store.setState((state) => ({ ...state, result: null, error: null, current: 0 }));
      return;
    }
    search(wanted).then(
      (found) => {
        if (ask !== asked) return;
        const result = { ...(found ?? { total: 0, matches: [], truncated: false }), search: wanted };
        store.setState((state) => {
          // The same search again (a grown log) keeps its place; a new one starts at the first match.
          const same = state.result !== null && sameSearch(state.result.search, wanted);
          const current = same ? Math.min(state.current, Math.max(0, result.matches.length - 1)) : 0;
          return { ...state, result, error: null, current };
        });
      },
      (error: unknown) => {
        if (ask !== asked) return;
        const message = error instanceof Error ? error.message : String(error);
        store.setState((state) => ({ ...state, result: null, error: message, current: 0 }));
      },
    );
  };
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(run, SEARCH_DEBOUNCE_MS);
  };

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    set(changes) {
      store.setState((state) => ({ ...state, ...changes }));
      later();
    },
    setFilter(filter, context = store.getState().context) {
      store.setState((state) => ({ ...state, filter, context: Math.max(0, Math.floor(context) || 0) }));
    },
    step(by) {
      store.setState((state) => {
        const count = state.result?.matches.length ?? 0;
        return count === 0 ? state : { ...state, current: (state.current + by + count) % count };
      });
    },
    refresh() {
      clearTimeout(timer);
      run();
    },
    grown() {
      if (timer === undefined && store.getState().query !== "") timer = setTimeout(run, GROWN_SEARCH_MS);
    },
    dispose() {
      clearTimeout(timer);
      asked++;
    },
  };
}

const sameSearch = (a: LogSearch, b: LogSearch) =>
  a.query === b.query && a.regex === b.regex && a.caseSensitive === b.caseSensitive;

/** "3 of 41", "No matches"; a "+" when there were more matches than listed. */
export function matchCount(state: LogSearchState): string {
  const { result } = state;
  if (!result) return "";
  if (result.matches.length === 0) return "No matches";
  return `${state.current + 1} of ${result.matches.length}${result.truncated ? "+" : ""}`;
}

/** The pattern of a search; throws "Invalid regular expression: …" for one that is not. */
export function searchPattern({ query, regex, caseSensitive }: LogSearch): RegExp {
  const source = regex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  try {
    return new RegExp(source, caseSensitive ? "g" : "gi");
  } catch (error) {
    throw new Error(`Invalid regular expression: ${(error as Error).message}`);
  }
}

/** The text of a line as drawn: colours and other escapes gone, carriage returns applied. */
export function drawnText(text: string): string {
  return terminalLine(text)
    .map((segment) => segment.text)
    .join("");
}

/** The indexes of the lines whose drawn text matches, as the host answers for a file. */
export function searchLines(lines: ReadonlyArray<{ text: string }>, search: LogSearch): LogMatches {
  const pattern = searchPattern(search);
  const matches: number[] = [];
  lines.forEach((line, index) => {
    pattern.lastIndex = 0;
    if (pattern.test(drawnText(line.text))) matches.push(index);
  });
  return { total: lines.length, matches, truncated: false };
}

/**
 * The matches of a search counted as a read of the file now counts its lines:
 * from the first line kept, `dropped` lines before it. Lines dropped since the
 * search (a live run's oldest) move every match up, and their own matches are
 * gone; `gone` tells how many of the first matches went.
 */
export function alignMatches(result: LogMatches, dropped: number): LogMatches & { gone: number } {
  const shift = (result.dropped ?? 0) - dropped;
  if (shift === 0) return { ...result, gone: 0 };
  const moved = result.matches.map((match) => match + shift);
  const gone = moved.findIndex((match) => match >= 0);
  return {
    ...result,
    matches: gone < 0 ? [] : moved.slice(gone),
    total: Math.max(0, result.total + shift),
    dropped,
    gone: gone < 0 ? moved.length : gone,
  };
}

/** Marks for the rows: the ranges of a text that the search finds; none for an empty or invalid search. */
export function matchRanges(search: LogSearch | undefined): ((text: string) => Array<[number, number]>) | undefined {
  if (!search || search.query === "") return undefined;
  let pattern: RegExp;
  try {
    pattern = searchPattern(search);
  } catch {
    return undefined;
  }
  return (text) => {
    const ranges: Array<[number, number]> = [];
    for (const match of text.matchAll(pattern)) {
      if (match[0].length > 0) ranges.push([match.index, match.index + match[0].length]);
    }
    return ranges;
  };
}

/**
 * The lines the filter shows: each match with up to `context` lines before
 * and after it, inside [0, total), ascending, each once.
 */
export function filteredLines(matches: readonly number[], total: number, context: number): number[] {
  const lines: number[] = [];
  let next = 0; // the first line not yet taken
  for (const match of matches) {
    const from = Math.max(next, match - context, 0);
    const to = Math.min(total, match + context + 1);
    for (let line = from; line < to; line++) lines.push(line);
    next = Math.max(next, to);
  }
  return lines;
}
