// The one pattern of every UI state holder: one immutable value and a set of
// subscribers. Each change builds a new value and replaces the old one; a
// change that yields the same value notifies no one. No React in here.

export type Listener<T> = (value: T, previous: T) => void;

export interface Store<T> {
  getState(): T;
  /** Replaces the value with `next`, or with what `next` makes of the current one. */
  setState(next: T | ((current: T) => T)): void;
  /** Adds a listener; gives back the function that removes it. */
  subscribe(listener: Listener<T>): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<Listener<T>>();
  return {
    getState: () => value,
    setState(next) {
      const previous = value;
      const updated = typeof next === "function" ? (next as (current: T) => T)(previous) : next;
      if (Object.is(updated, previous)) return;
      value = updated;
      for (const listener of [...listeners]) listener(value, previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
