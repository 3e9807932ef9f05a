// The current time for texts that age ("2 min ago", "restarting in 8 s"):
// one timer per period, shared by every view that reads the clock, and
// running only while one does. Views select their text from the time, so a
// tick redraws only the texts it changes.

import type { Listener, Store } from "./createStore";

/** `getState`: the time of the last tick; read with no one subscribed, the time now. */
export type Clock = Pick<Store<number>, "getState" | "subscribe">;

export function createClock(periodMs: number): Clock {
  const listeners = new Set<Listener<number>>();
  let now = Date.now();
  let timer: ReturnType<typeof setInterval> | undefined;
  const tick = () => {
    const previous = now;
    now = Date.now();
    for (const listener of [...listeners]) listener(now, previous);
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
        timer = setInterval(tick, periodMs);
      }
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && timer !== undefined) {
          clearInterval(timer);
          timer = undefined;
        }
      };
    },
  };
}

/** For texts in minutes and more: every 15 s, so "just now" turns "1 min ago" at most 15 s late. */
export const minuteClock = createClock(15_000);

/**
 * For what changes at a steady pace of its own (the pulsing live dots, a
 * running run's load): every 2 s. Each change on screen is a frame to draw,
 * and without a GPU each frame costs the CPU, so they all change in the same
 * tick.
 */
export const beatClock = createClock(2000);

/** For texts in seconds (a countdown). */
export const secondClock = createClock(1000);
