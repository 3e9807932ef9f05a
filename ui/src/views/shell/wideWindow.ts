// Whether the window is wide enough for the run panel's column beside the
// page (64rem, 1024 px); narrower, the panel is a drawer.
import { useSyncExternalStore } from "react";

const WIDE_WINDOW = "(min-width: 64rem)";

// Without media queries (a test's document) the window counts as wide.
const query = () => (typeof window.matchMedia === "function" ? window.matchMedia(WIDE_WINDOW) : null);

export function isWideWindow(): boolean {
  return query()?.matches ?? true;
}

function subscribe(onChange: () => void): () => void {
  const list = query();
  list?.addEventListener("change", onChange);
  return () => list?.removeEventListener("change", onChange);
}

export function useWideWindow(): boolean {
  return useSyncExternalStore(subscribe, isWideWindow);
}
