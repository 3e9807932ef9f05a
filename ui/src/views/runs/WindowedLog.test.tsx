import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogSource, LogSourceState } from "../../run/logSource";
import { WindowedLog } from "./WindowedLog";

// jsdom lays nothing out: the box is 400 px high, a line of text 19.55 px.
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("log-view") ? 400 : 0;
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Every line at hand, made when asked for.
function linesOf(total: number): LogSource {
  const state = { total, failure: null, version: 0, dropped: 0 };
  return {
    onDisk: false,
    getState: () => state,
    subscribe: () => () => undefined,
    line: (index) => ({ time: 0, text: `line ${index + 1}`, kind: "out" }),
    want: () => undefined,
    refresh: () => undefined,
  };
}
const rows = () => [...screen.getByRole("log").querySelectorAll(".log-line")].map((row) => row.textContent);

it.each([
  { label: "a log that fits a box's height", total: 10_000 },
  { label: "a log taller than a box may be, scrolled in proportion", total: 5_000_000 },
])("scrolls over every line of $label", ({ total }) => {
  render(<WindowedLog source={linesOf(total)} times={false} />);
  const box = screen.getByRole("log");
  const space = box.querySelector<HTMLElement>(".log-window-space")!;
  const end = parseFloat(space.style.height) - 400;
  expect(box.scrollTop).toBe(end);
  expect(rows().at(-1)).toBe(`line ${total}`);
  expect(rows().length).toBeLessThanOrEqual(22);

  for (const [top, first] of [
    [0, 1],
    [end / 2, Math.floor((total * 19.55 - 400) / 2 / 19.55) + 1],
  ] as const) {
    box.scrollTop = top;
    fireEvent.scroll(box);
    act(() => vi.advanceTimersToNextFrame());
    expect(rows()[0]).toBe(`line ${first}`);
  }
});

const frame = () => act(() => vi.advanceTimersToNextFrame());
const currentRow = () => screen.getByRole("log").querySelector(".log-current")?.textContent;

describe.each([1_000_000, 5_000_000])("a log of %i lines", (total) => {
  it("reaches its first and last lines with Home and End, moves by the wheel's lines, and follows a drag of the scroll bar", () => {
    render(<WindowedLog source={linesOf(total)} times={false} />);
    const box = screen.getByRole("log");
    fireEvent.keyDown(box, { key: "Home" });
    frame();
    expect(rows()[0]).toBe("line 1");
    const wheel = new WheelEvent("wheel", { deltaY: 3 * 19.55, cancelable: true, bubbles: true });
    box.dispatchEvent(wheel);
    frame();
    expect(wheel.defaultPrevented).toBe(true);
    expect(rows()[0]).toBe("line 4");
    fireEvent.keyDown(box, { key: "End" });
    frame();
    expect(rows().at(-1)).toBe(`line ${total}`);
    // A page up: the view's height less a line.
    fireEvent.keyDown(box, { key: "PageUp" });
    frame();
    expect(rows()[0]).toBe(`line ${total - 39}`);

    // The scroll bar dragged to its end: the last line again.
    const end = parseFloat(box.querySelector<HTMLElement>(".log-window-space")!.style.height) - 400;
    box.scrollTop = 0;
    fireEvent.scroll(box);
    frame();
    expect(rows()[0]).toBe("line 1");
    box.scrollTop = end;
    fireEvent.scroll(box);
    frame();
    expect(rows().at(-1)).toBe(`line ${total}`);
  });

  it.each([
    { at: "start", line: 0 },
    { at: "middle", line: 700_000 - 1 },
    { at: "end", line: total - 1 },
  ])("brings a match at its $at into view, in the middle where there is room", ({ line }) => {
    const { rerender } = render(<WindowedLog source={linesOf(total)} times={false} current={null} />);
    rerender(<WindowedLog source={linesOf(total)} times={false} current={line} />);
    expect(currentRow()).toBe(`line ${line + 1}`);
    const at = rows().indexOf(`line ${line + 1}`);
    if (line > 20 && line < total - 20) expect(Math.abs(at - rows().length / 2)).toBeLessThanOrEqual(2);
  });
});

// A log that grows, its lines kept as made, as a live run's are.
function growingLines(total: number) {
  const lines = Array.from({ length: total }, (_, index) => ({
    time: 0,
    text: `line ${index + 1}`,
    kind: "out" as const,
  }));
  const listeners = new Set<(now: LogSourceState, before: LogSourceState) => void>();
  let state: LogSourceState = { total, failure: null, version: 0, dropped: 0 };
  const source: LogSource = {
    onDisk: false,
    getState: () => state,
    subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    line: (index) => lines[index],
    want: () => undefined,
    refresh: () => undefined,
  };
  const add = () => {
    lines.push({ time: 0, text: `line ${lines.length + 1}`, kind: "out" });
    const before = state;
    state = { ...state, total: lines.length, version: state.version + 1 };
    for (const listener of listeners) listener(state, before);
  };
  return { source, add };
}

it.each([
  { label: "a short wrapped log", total: 5, wrap: true },
  { label: "a long wrapped log at its end", total: 5_000, wrap: true },
  { label: "a long log that does not wrap", total: 5_000, wrap: false },
])("draws a new line of $label as one new row, keeping the rows drawn before", ({ total, wrap }) => {
  const { source, add } = growingLines(total);
  render(<WindowedLog source={source} times={false} wrap={wrap} />);
  const before = [...screen.getByRole("log").querySelectorAll(".log-line")];
  add();
  frame();
  const after = [...screen.getByRole("log").querySelectorAll(".log-line")];
  expect(after.at(-1)!.textContent).toBe(`line ${total + 1}`);
  const kept = after.filter((row) => before.includes(row));
  expect(kept.length).toBe(after.length - 1);
  expect(kept.map((row) => row.textContent)).toEqual(after.slice(0, -1).map((row) => row.textContent));
});

it("draws the rows again when they show something else, and moves the current mark between kept rows", () => {
  const { source } = growingLines(5);
  const { rerender } = render(<WindowedLog source={source} times={false} current={1} />);
  const first = screen.getByRole("log").querySelector(".log-line");
  expect(currentRow()).toBe("line 2");
  rerender(<WindowedLog source={source} times={false} current={3} />);
  expect(currentRow()).toBe("line 4");
  expect(screen.getByRole("log").querySelectorAll(".log-current")).toHaveLength(1);
  expect(screen.getByRole("log").querySelector(".log-line")).toBe(first);
  rerender(<WindowedLog source={source} times current={3} />);
  expect(screen.getByRole("log").querySelector(".log-line")).not.toBe(first);
  expect(rows()[0]).toMatch(/^\d\d:\d\d:\d\d\.\d{3}\s*line 1$/);
});
