// The toast list: short messages at the bottom of the window that go away by
// themselves. One list for the whole document, oldest first, no cap.
import { createStore, type Store } from "./createStore";

export type ToastKind = "error" | "info";

export interface Toast {
  /** From a counter that starts at 1 and grows by one per toast. */
  readonly id: number;
  readonly text: string;
  readonly kind: ToastKind;
}

/** How long a toast stays unless dismissed first. */
export const TOAST_LIFETIME_MS = 4500;

const store = createStore<readonly Toast[]>([]);
/** The current list, for reading and subscribing; it changes only through the functions below. */
export const toasts: Pick<Store<readonly Toast[]>, "getState" | "subscribe"> = store;

let nextId = 1;
// Each toast has its own timer, so newer toasts never change the life of older ones.
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function remove(id: number): void {
  // Leaves the list (and its subscribers) alone when the toast is already gone.
  store.setState((list) => (list.some((toast) => toast.id === id) ? list.filter((toast) => toast.id !== id) : list));
}

/** Shows `text` for 4500 ms. */
export function showToast(text: string, kind: ToastKind = "error"): void {
  const toast: Toast = { id: nextId++, text, kind };
  store.setState((list) => [...list, toast]);
  timers.set(
    toast.id,
    setTimeout(() => {
      timers.delete(toast.id);
      remove(toast.id);
    }, TOAST_LIFETIME_MS),
  );
}

/** Removes the toast with that id if it is still shown. */
export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  remove(id);
}

/** The text a failure shows: an error's message, else the value's text form. */
export function errorText(error: unknown): string {
  // An Error with an empty message would give an empty toast; its text form ("Error", "TypeError") says more.
  if (error instanceof Error && error.message) return error.message;
  try {
    return String(error);
  } catch {
    // Values without a text form (an object with no prototype, one whose toString throws).
    return Object.prototype.toString.call(error);
  }
}

/** The common end of every failed user action: one error toast. */
export function reportError(error: unknown): void {
  showToast(errorText(error), "error");
}

/** Back to the start (empty list, ids from 1, no timers pending): for tests. */
export function resetToasts(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  nextId = 1;
  store.setState([]);
}
