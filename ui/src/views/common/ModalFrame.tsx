// The frame of every overlay: a layer over the window with a backdrop and a
// labelled modal box. Focus moves in on opening and back on closing; Escape
// closes it before any other key-down listener of the window sees the key.
import { useEffect, useRef, type ReactNode } from "react";

// The field that takes the focus on opening: the one the dialog marks, else its first enabled field.
const FIRST_FOCUS_SELECTORS = [
  "[data-autofocus]",
  "input:not(:disabled), textarea:not(:disabled), select:not(:disabled)",
];
const FOCUSABLE_SELECTOR =
  'a[href], summary, button:not(:disabled), input:not(:disabled), textarea:not(:disabled), select:not(:disabled), [tabindex]:not([tabindex="-1"])';

// Keeps Tab inside the box: past the last control it wraps to the first, and back.
function keepTabInside(box: HTMLElement, event: KeyboardEvent): void {
  // In document order (a grouped selector's matches are not always given in that order).
  const controls = [...box.querySelectorAll<HTMLElement>("*")].filter((node) => node.matches(FOCUSABLE_SELECTOR));
  if (controls.length === 0) return;
  const first = controls[0]!;
  const last = controls[controls.length - 1]!;
  const active = document.activeElement;
  if (event.shiftKey && (active === first || active === box)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

export interface ModalFrameProps {
  /** The dialog's accessible name. */
  label: string;
  onClose: () => void;
  /** The box's width in px; the box is never wider than the window less 48 px. */
  width: number;
  /** Distance of the box from the top of the window, as a CSS length. */
  top?: string;
  children: ReactNode;
}

export function ModalFrame({ label, onClose, width, top = "12vh", children }: ModalFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  // The latest close action, so the key listener is added once per opening.
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const previousDoor = previous && doorOf(previous);
    const node = box.current;
    if (node && !node.contains(document.activeElement)) {
      const first = FIRST_FOCUS_SELECTORS.map((selector) => node.querySelector<HTMLElement>(selector)).find(Boolean);
      (first ?? node).focus();
    }
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Tab" && node) keepTabInside(node, event);
      if (event.key !== "Escape") return;
      event.stopPropagation();
      event.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      // A card may show another door by now (another project's page reuses the drawn cards).
      if (previous?.isConnected && doorOf(previous) === previousDoor) previous.focus();
    };
  }, []);

  return (
    <div className="modal-layer enter-fade">
      <div className="modal-backdrop" onMouseDown={onClose} />
      <div
        ref={box}
        className="modal-box"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={{ width, top }}
      >
        {children}
      </div>
    </div>
  );
}

// The door whose card holds an element, if any.
function doorOf(element: HTMLElement): string | undefined {
  return element.closest<HTMLElement>("[data-door-id]")?.dataset.doorId;
}
