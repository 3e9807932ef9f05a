import { afterEach, expect, it, vi } from "vitest";
import { markWindowAway } from "./windowAway";

afterEach(() => vi.restoreAllMocks());

it.each([
  { label: "focused and shown", focused: true, hidden: false, event: "focus", away: false },
  { label: "another window focused", focused: false, hidden: false, event: "blur", away: true },
  { label: "hidden", focused: true, hidden: true, event: "visibilitychange", away: true },
])("marks the root while the window is away: $label", ({ focused, hidden, event, away }) => {
  markWindowAway();
  vi.spyOn(document, "hasFocus").mockReturnValue(focused);
  vi.spyOn(document, "hidden", "get").mockReturnValue(hidden);
  (event === "visibilitychange" ? document : window).dispatchEvent(new Event(event));
  expect(document.documentElement.hasAttribute("data-away")).toBe(away);
});
