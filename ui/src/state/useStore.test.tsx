import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createStore } from "./createStore";
import { useStore } from "./useStore";

describe("useStore", () => {
  it("re-renders a view only when the part it selects changes", () => {
    const store = createStore({ count: 0, other: 0 });
    let renders = 0;
    function Count() {
      renders++;
      return <span>{useStore(store, (s) => s.count)}</span>;
    }
    const { container } = render(<Count />);
    act(() => store.setState((s) => ({ ...s, other: s.other + 1 })));
    expect(renders).toBe(1);
    act(() => store.setState((s) => ({ ...s, count: 5 })));
    expect(renders).toBe(2);
    expect(container.textContent).toBe("5");
  });
});
