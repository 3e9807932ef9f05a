import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createClock, drawingFrame } from "./clock";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("ticks on its period while a view draws no frames of its own", () => {
  const clock = createClock(2000, 1000);
  const ticks: number[] = [];
  const stop = clock.subscribe(() => ticks.push(Date.now()));
  const start = Date.now();
  vi.advanceTimersByTime(6000);
  expect(ticks.map((at) => at - start)).toEqual([2000, 4000, 6000]);
  stop();
  expect(vi.getTimerCount()).toBe(0);
});

it("runs a due tick in the next frame of a log that is drawing, or at the latest after the wait", () => {
  const clock = createClock(2000, 1000);
  const ticks: number[] = [];
  const stop = clock.subscribe(() => ticks.push(Date.now()));
  const start = Date.now();
  // A log drawing a line every second, 300 ms after each beat: each tick joins its frame.
  vi.advanceTimersByTime(1300);
  drawingFrame();
  for (let second = 1; second <= 4; second++) {
    vi.advanceTimersByTime(1000);
    drawingFrame();
  }
  expect(ticks.map((at) => at - start)).toEqual([2300, 4300]);

  // The log falls silent: the next tick waits its full second once, then keeps the period.
  vi.advanceTimersByTime(4000);
  expect(ticks.map((at) => at - start)).toEqual([2300, 4300, 7000, 8000]);

  // Stopped while a tick waits for a frame: nothing runs later.
  drawingFrame();
  vi.advanceTimersByTime(1000);
  stop();
  drawingFrame();
  vi.advanceTimersByTime(5000);
  expect(ticks).toHaveLength(4);
  expect(vi.getTimerCount()).toBe(0);
});
