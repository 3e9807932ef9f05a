// React's side of a state holder: re-renders when the selected part changes.
import { useSyncExternalStore } from "react";
import type { Store } from "./createStore";

export function useStore<T>(store: Pick<Store<T>, "getState" | "subscribe">): T;
export function useStore<T, S>(store: Pick<Store<T>, "getState" | "subscribe">, select: (value: T) => S): S;
export function useStore<T, S>(
  store: Pick<Store<T>, "getState" | "subscribe">,
  select: (value: T) => S = (value) => value as unknown as S,
): S {
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
