import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogMatches, LogSearch } from "../../run/logFiles";
import {
  alignMatches,
  createLogSearch,
  filteredLines,
  GROWN_SEARCH_MS,
  matchCount,
  matchRanges,
  SEARCH_DEBOUNCE_MS,
  searchLines,
  type Searcher,
} from "./logSearch";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const lines = ["Starting", "\x1b[31mERROR\x1b[0m: disk", "ok", "error again", "progress 10%\rDone"].map((text) => ({
  text,
}));
const search = (query: string, options: Partial<LogSearch> = {}): LogSearch => ({
  query,
  regex: false,
  caseSensitive: false,
  ...options,
});

describe("which lines match", () => {
  it.each([
    { label: "case-insensitive by default, colours left out", search: search("error:"), matches: [1] },
    { label: "any case", search: search("error"), matches: [1, 3] },
    { label: "match case", search: search("error", { caseSensitive: true }), matches: [3] },
    { label: "plain text takes pattern characters as they are", search: search("10%\\r"), matches: [] },
    { label: "the text as drawn after a carriage return", search: search("Done"), matches: [4] },
    { label: "a regular expression", search: search("^(ok|start)", { regex: true }), matches: [0, 2] },
  ])("$label", ({ search, matches }) => {
    expect(searchLines(lines, search).matches).toEqual(matches);
  });

  it("an invalid regular expression says why", () => {
    expect(() => searchLines(lines, search("(", { regex: true }))).toThrow(/^Invalid regular expression: /);
  });

  it("marks every non-empty match in a drawn line, and nothing for an empty or invalid search", () => {
    expect(matchRanges(search("ab"))!("xABab")).toEqual([
      [1, 3],
      [3, 5],
    ]);
    expect(matchRanges(search("b*", { regex: true }))!("abba")).toEqual([[1, 3]]);
    expect(matchRanges(search(""))).toBeUndefined();
    expect(matchRanges(search("[", { regex: true }))).toBeUndefined();
  });
});

describe("the lines the filter shows", () => {
  it.each([
    { label: "only the matches without context", matches: [2, 5], context: 0, lines: [2, 5] },
    { label: "context around each", matches: [3, 9], context: 1, lines: [2, 3, 4, 8, 9, 10] },
    { label: "overlapping context merged", matches: [3, 5], context: 2, lines: [1, 2, 3, 4, 5, 6, 7] },
    { label: "clipped at both ends of the file", matches: [0, 11], context: 2, lines: [0, 1, 2, 9, 10, 11] },
    { label: "no matches", matches: [], context: 3, lines: [] },
  ])("$label", ({ matches, context, lines }) => {
    expect(filteredLines(matches, 12, context)).toEqual(lines);
  });
});

describe("matches counted as the file is read now", () => {
  const found = (dropped?: number): LogMatches => ({ total: 50, matches: [3, 10, 40], truncated: false, dropped });
  it.each([
    { label: "nothing dropped on either side", result: found(), dropped: 0, matches: [3, 10, 40], total: 50, gone: 0 },
    {
      label: "as many dropped as the search saw",
      result: found(5),
      dropped: 5,
      matches: [3, 10, 40],
      total: 50,
      gone: 0,
    },
    { label: "more dropped since the search", result: found(), dropped: 8, matches: [2, 32], total: 42, gone: 1 },
    { label: "all of its matches dropped since", result: found(), dropped: 41, matches: [], total: 9, gone: 3 },
    {
      label: "a read older than the search",
      result: found(100),
      dropped: 90,
      matches: [13, 20, 50],
      total: 60,
      gone: 0,
    },
  ])("$label", ({ result, dropped, matches, total, gone }) => {
    expect(alignMatches(result, dropped)).toMatchObject({ matches, total, gone });
  });
});

describe("the search as the person types", () => {
  const found = (matches: number[], total = 100): LogMatches => ({ total, matches, truncated: false });

  it("searches once typing pauses, counts the matches and steps round them both ways", async () => {
    const searcher = vi.fn<Searcher>(async () => found([4, 8, 15]));
    const control = createLogSearch(searcher);
    control.set({ query: "l" });
    control.set({ query: "li" });
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
    control.set({ query: "lin" });
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
    expect(searcher).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(searcher.mock.calls).toEqual([[search("lin")]]);
    expect(matchCount(control.getState())).toBe("1 of 3");

    control.step(-1);
    expect(matchCount(control.getState())).toBe("3 of 3");
    control.step(1);
    control.step(1);
    expect(matchCount(control.getState())).toBe("2 of 3");

    // The same search again keeps its place; another starts at the first match.
    control.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(matchCount(control.getState())).toBe("2 of 3");
    control.set({ regex: true });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(matchCount(control.getState())).toBe("1 of 3");
  });

  it("searches a growing log again at most once in a while, and not at all before anything is asked", async () => {
    let matches = [1];
    const searcher = vi.fn<Searcher>(async () => found([...matches]));
    const control = createLogSearch(searcher);
    control.grown();
    await vi.advanceTimersByTimeAsync(GROWN_SEARCH_MS);
    expect(searcher).not.toHaveBeenCalled();

    control.set({ query: "done" });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(matchCount(control.getState())).toBe("1 of 1");
    matches = [1, 9];
    // A second of lines arriving every 50 ms: two searches, not twenty.
    for (let i = 0; i < 20; i++) {
      control.grown();
      await vi.advanceTimersByTimeAsync(GROWN_SEARCH_MS / 10);
    }
    expect(searcher).toHaveBeenCalledTimes(3);
    expect(matchCount(control.getState())).toBe("1 of 2");
  });

  it.each([
    { label: "no matches", answer: found([]), count: "No matches" },
    { label: "no file", answer: null, count: "No matches" },
    { label: "more than listed", answer: { total: 9, matches: [1, 2], truncated: true }, count: "1 of 2+" },
  ])("counts $label", async ({ answer, count }) => {
    const control = createLogSearch(async () => answer);
    control.set({ query: "x" });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(matchCount(control.getState())).toBe(count);
  });

  it("shows why a search failed, and forgets it once a search answers", async () => {
    const control = createLogSearch(async (wanted) => searchLines(lines, wanted));
    control.set({ query: "(", regex: true });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(control.getState()).toMatchObject({
      result: null,
      error: expect.stringMatching(/^Invalid regular expression: /),
    });
    control.set({ query: "(ok)" });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(control.getState()).toMatchObject({ error: null, result: { matches: [2] } });
  });

  it("keeps the answer of the newest search when an older one answers later", async () => {
    const answers: Array<(matches: LogMatches) => void> = [];
    const control = createLogSearch(() => new Promise((answer) => answers.push(answer)));
    control.set({ query: "old" });
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    control.set({ query: "new" });
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    answers[1]!(found([7]));
    answers[0]!(found([1, 2, 3]));
    await vi.advanceTimersByTimeAsync(0);
    expect(control.getState().result).toMatchObject({ matches: [7], search: search("new") });
  });

  it("clears the matches when the field is emptied, without asking anyone", async () => {
    const searcher = vi.fn<Searcher>(async () => found([1]));
    const control = createLogSearch(searcher);
    control.set({ query: "a" });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    control.set({ query: "" });
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(searcher).toHaveBeenCalledTimes(1);
    expect(control.getState().result).toBeNull();
  });
});
