import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
