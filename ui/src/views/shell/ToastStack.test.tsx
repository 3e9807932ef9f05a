import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ToastStack } from "./ToastStack";
import { resetToasts, showToast, TOAST_LIFETIME_MS } from "../../state/toasts";

beforeEach(() => {
  vi.useFakeTimers();
  resetToasts();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("draws nothing while empty, then the toasts with their roles, and dismisses one by its button", () => {
  const { container } = render(<ToastStack />);
  expect(container.innerHTML).toBe("");

  act(() => {
    showToast("Could not save");
    showToast("Saved", "info");
  });
  const stack = screen.getByRole("status");
  expect(stack.textContent).toBe("Could not saveSaved");
  const alert = screen.getByRole("alert");
  expect(alert.textContent).toBe("Could not save");
  expect(alert.querySelector(".toast-dot")).not.toBeNull();

  const buttons = screen.getAllByRole("button", { name: "Dismiss" });
  expect(buttons).toHaveLength(2);
  expect(buttons[0]!.querySelector("svg")?.getAttribute("width")).toBe("14");
  fireEvent.click(buttons[0]!);
  expect(screen.queryByRole("alert")).toBeNull();
  expect(stack.textContent).toBe("Saved");

  act(() => vi.advanceTimersByTime(TOAST_LIFETIME_MS));
  expect(container.innerHTML).toBe("");
});
