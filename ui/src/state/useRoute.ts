// React's side of the routes: the route of the current hash, redrawn on every hash change.
import { useMemo, useSyncExternalStore } from "react";
import { parseRoute, type Route } from "./routes";

function subscribe(onChange: () => void): () => void {
  window.addEventListener("hashchange", onChange);
  return () => window.removeEventListener("hashchange", onChange);
}

const readHash = () => window.location.hash;

export function useRoute(): Route {
  // The hash string is the snapshot (stable between changes); the route is derived from it.
  const hash = useSyncExternalStore(subscribe, readHash, () => "");
  return useMemo(() => parseRoute(hash), [hash]);
}
