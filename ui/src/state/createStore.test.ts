import { describe, expect, it, vi } from "vitest";
import { createStore } from "./createStore";

// The core must not need React.
vi.mock("react", () => {
  throw new Error("the state holder imported React");
});

describe("createStore", () => {
  it("replaces the value, tells every listener the new and the previous value, and stays quiet on no change", () => {
    const store = createStore({ count: 0 });
    const seen: Array<[number, number]> = [];
    const stop = store.subscribe((value, previous) => seen.push([value.count, previous.count]));
    const first = store.getState();
    store.setState((s) => ({ count: s.count + 1 }));
    store.setState((s) => s);
    expect(first).toEqual({ count: 0 });
    expect(seen).toEqual([[1, 0]]);
    stop();
    store.setState({ count: 5 });
    expect(seen).toHaveLength(1);
    expect(store.getState().count).toBe(5);
  });

  it("lets a listener unsubscribe another during a notification without skipping the rest", () => {
    const store = createStore(0);
    const calls: string[] = [];
    let stopB = () => {};
    store.subscribe(() => {
      calls.push("a");
      stopB();
    });
    stopB = store.subscribe(() => calls.push("b"));
    store.subscribe(() => calls.push("c"));
    store.setState(1);
    store.setState(2);
    expect(calls).toEqual(["a", "b", "c", "a", "c"]);
  });
});
