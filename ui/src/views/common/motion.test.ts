import { afterEach, expect, it, vi } from "vitest";
import { keepPulsesInStep, markWindowAway } from "./motion";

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

it("starts every pulse at the timeline's origin, and leaves other animations alone", () => {
  keepPulsesInStep();
  const dot = document.createElement("span");
  const pulse = { animationName: "vexa-pulse", startTime: 1234 };
  const fade = { animationName: "vexa-enter", startTime: 1234 };
  dot.getAnimations = () => [pulse, fade] as unknown as Animation[];
  document.body.append(dot);
  const started = new Event("animationstart", { bubbles: true });
  Object.assign(started, { animationName: "vexa-pulse" });
  dot.dispatchEvent(started);
  expect([pulse.startTime, fade.startTime]).toEqual([0, 1234]);
  dot.remove();
});
