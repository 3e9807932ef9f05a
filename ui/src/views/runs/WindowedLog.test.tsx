import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { LogSource } from "../../run/logSource";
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
