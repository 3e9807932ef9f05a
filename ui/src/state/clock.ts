// The current time for texts that age ("2 min ago", "restarting in 8 s"):
// one timer per period, shared by every view that reads the clock, and
// running only while one does. Views select their text from the time, so a
// tick redraws only the texts it changes.

import type { Listener, Store } from "./createStore";

/** `getState`: the time of the last tick; read with no one subscribed, the time now. */
export type Clock = Pick<Store<number>, "getState" | "subscribe">;

// Each change on screen is a frame to draw, and without a GPU each frame
// costs the CPU. A view that changes the page in animation frames of its own
// (a log drawing its new lines) says so from each of them; a clock that joins
// such frames runs a due tick in the next one instead of in a frame of its own.
let lastFrameAt = -Infinity;
const waitingForFrame = new Set<() => void>();

/** Called from an animation frame callback that is about to change the page. */
export function drawingFrame(): void {
  lastFrameAt = Date.now();
  for (const run of [...waitingForFrame]) run();
}

/**
 * `joinFramesMs`: while a view has drawn a frame of its own within the last
 * period, a due tick waits up to this long for its next one.
 */
export function createClock(periodMs: number, joinFramesMs = 0): Clock {
  const listeners = new Set<Listener<number>>();
  let now = Date.now();
  let timer: ReturnType<typeof setInterval> | undefined;
  let fallback: ReturnType<typeof setTimeout> | undefined;
  const tick = () => {
    waitingForFrame.delete(tick);
    clearTimeout(fallback);
    fallback = undefined;
    const previous = now;
    now = Date.now();
    for (const listener of [...listeners]) listener(now, previous);
  };
  const due = () => {
    if (joinFramesMs <= 0 || Date.now() - lastFrameAt >= periodMs) return tick();
    waitingForFrame.add(tick);
    fallback = setTimeout(tick, joinFramesMs);
  };
  return {
    getState() {
      if (timer === undefined) now = Date.now();
      return now;
    },
    subscribe(listener) {
      listeners.add(listener);
      if (timer === undefined) {
        now = Date.now();
        timer = setInterval(due, periodMs);
      }
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && timer !== undefined) {
          clearInterval(timer);
          clearTimeout(fallback);
          waitingForFrame.delete(tick);
          timer = fallback = undefined;
        }
      };
    },
  };
}

/** For texts in minutes and more: every 15 s, so "just now" turns "1 min ago" at most 15 s late. */
export const minuteClock = createClock(15_000);

/**
 * For what changes at a steady pace of its own (the pulsing live dots, a
 * running run's load): every 2 s, all in the same tick, and in the frame of a
 * log's next lines when one is printing (at most 1 s later).
 */
export const beatClock = createClock(2000, 1000);

/** For texts in seconds (a countdown). */
export const secondClock = createClock(1000);
