import { afterEach, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { createElement } from "react";
import { markWindowAway } from "./motion";
import { PulseDot } from "./PulseDot";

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

it("steps every dot together on the beat while one is shown, and holds them while the window is away", () => {
  vi.useFakeTimers();
  const root = document.documentElement;
  root.removeAttribute("data-away");
  const dimmed = () => root.hasAttribute("data-pulse-dim");
  const first = render(createElement(PulseDot, { className: "step-dot" }));
  const second = render(createElement(PulseDot, { className: "run-badge-dot" }));
  expect(dimmed()).toBe(false);
  vi.advanceTimersByTime(2000);
  expect(dimmed()).toBe(true);
  vi.advanceTimersByTime(2000);
  expect(dimmed()).toBe(false);

  root.setAttribute("data-away", "");
  vi.advanceTimersByTime(6000);
  expect(dimmed()).toBe(false);
  root.removeAttribute("data-away");

  // One dot gone, the other keeps the beat; both gone, the dots are undimmed and the beat stops.
  first.unmount();
  vi.advanceTimersByTime(2000);
  expect(dimmed()).toBe(true);
  second.unmount();
  expect(dimmed()).toBe(false);
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});
