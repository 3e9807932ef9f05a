// Whether run logs show each line's arrival time (HH:MM:SS.mmm) before its
// text, in the panel and in what is copied or saved. Off until turned on;
// the choice is kept in local storage.
import { createStore, type Store } from "./createStore";

export const LOG_TIMES_KEY = "vexa-home:log-times";

function read(): boolean {
  try {
    return window.localStorage.getItem(LOG_TIMES_KEY) === "on";
  } catch {
    return false;
  }
}

const store = createStore<boolean>(read());
/** The current choice, for reading and subscribing; it changes only through `setLogTimes`. */
export const logTimes: Pick<Store<boolean>, "getState" | "subscribe"> = store;

export function setLogTimes(on: boolean): void {
  store.setState(on);
  try {
    if (on) window.localStorage.setItem(LOG_TIMES_KEY, "on");
    else window.localStorage.removeItem(LOG_TIMES_KEY);
  } catch {
    // kept for this session only
  }
}
