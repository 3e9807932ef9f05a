// The run panel as a drawer over the right side of a narrow window. It closes
// with its close button, Escape (the frame's keys) or a press outside it, and
// never by itself.
import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { anyOverlayOpen } from "../../state/overlays";
import { closeRunDrawer } from "../../state/runPanel";
import { RunPanel } from "../runs/RunPanel";
import { usePanelFocus } from "./usePanelFocus";

export const RUN_DRAWER_ID = "run-drawer";

export function RunDrawer({ takeFocus }: { takeFocus: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  usePanelFocus(box, takeFocus);

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Element) || box.current?.contains(target)) return;
      // The header's button toggles the drawer itself; a dialog or the launcher over it takes its own presses.
      if (target.closest("[data-run-drawer-toggle]") || anyOverlayOpen()) return;
      closeRunDrawer();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, []);

  return (
    <div ref={box} id={RUN_DRAWER_ID} className="run-drawer enter-fade">
      <div className="run-drawer-bar">
        <button
          type="button"
          className="icon-btn run-drawer-close"
          aria-label="Close run output"
          title="Close run output"
          onClick={closeRunDrawer}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <RunPanel />
    </div>
  );
}
