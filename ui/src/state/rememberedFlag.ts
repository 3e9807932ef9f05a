// A yes-or-no preference of the UI kept in local storage under `key`: the
// stored text is "on" or "off", and nothing is stored while the choice is the
// default. Where storage cannot be used the choice lasts for the session.
import { createStore, type Store } from "./createStore";

export interface RememberedFlag extends Pick<Store<boolean>, "getState" | "subscribe"> {
  set(on: boolean): void;
}

export function rememberedFlag(key: string, initial: boolean): RememberedFlag {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(key);
  } catch {
    // the default
  }
  const store = createStore<boolean>(stored === null ? initial : stored === "on");
  return {
    getState: store.getState,
    subscribe: store.subscribe,
    set(on) {
      store.setState(on);
      try {
        if (on === initial) window.localStorage.removeItem(key);
        else window.localStorage.setItem(key, on ? "on" : "off");
      } catch {
        // kept for this session only
      }
    },
  };
}
