import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, reportError, resetToasts, showToast, toasts, TOAST_LIFETIME_MS } from "./toasts";

const shown = () => toasts.getState().map((toast) => toast.text);

beforeEach(() => {
  vi.useFakeTimers();
  resetToasts();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("toasts", () => {
  it("numbers toasts one apart from 1, oldest first, kind error unless told", () => {
    reportError(new Error("a"));
    showToast("b", "info");
    showToast("c");
    expect(toasts.getState()).toEqual([
      { id: 1, text: "a", kind: "error" },
      { id: 2, text: "b", kind: "info" },
      { id: 3, text: "c", kind: "error" },
    ]);
  });

  it("removes each toast 4500 ms after it was shown, however many newer ones arrive", () => {
    showToast("first");
    vi.advanceTimersByTime(2000);
    showToast("second");
    vi.advanceTimersByTime(2000);
    showToast("third");
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 4000 - 1);
    expect(shown()).toEqual(["first", "second", "third"]);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual(["second", "third"]);
    vi.advanceTimersByTime(2000);
    expect(shown()).toEqual(["third"]);
    vi.advanceTimersByTime(2000);
    expect(shown()).toEqual([]);
  });

  it("dismisses early, and the dismissed toast's time running out removes nothing else", () => {
    const seen: string[][] = [];
    toasts.subscribe((list) => seen.push(list.map((toast) => toast.text)));
    showToast("a");
    const a = toasts.getState()[0]!.id;
    showToast("b");
    dismissToast(a);
    showToast("c");
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 1);
    expect(shown()).toEqual(["b", "c"]);
    dismissToast(a); // already gone: no new list, nobody told
    dismissToast(99);
    expect(seen).toEqual([["a"], ["a", "b"], ["b"], ["b", "c"]]);
  });

  it("builds a new list on every change and never touches the old one", () => {
    showToast("a");
    const before = toasts.getState();
    showToast("b");
    expect(before.map((toast) => toast.text)).toEqual(["a"]);
    expect(toasts.getState()).not.toBe(before);
  });

  it.each([
    { label: "an Error", error: new TypeError("Could not read /x: gone"), text: "Could not read /x: gone" },
    { label: "a host rejection (a string)", error: "Folder not found: ~/p", text: "Folder not found: ~/p" },
    { label: "a number", error: 42, text: "42" },
    { label: "undefined", error: undefined, text: "undefined" },
    { label: "a plain object", error: { code: 1 }, text: "[object Object]" },
    { label: "an object with toString", error: { toString: () => "custom" }, text: "custom" },
    { label: "an object without a prototype", error: Object.create(null) as unknown, text: "[object Object]" },
    { label: "an Error without a message", error: new RangeError(""), text: "RangeError" },
  ])("reportError of $label shows its text as an error toast", ({ error, text }) => {
    reportError(error);
    expect(toasts.getState()).toEqual([{ id: 1, text, kind: "error" }]);
  });
});
