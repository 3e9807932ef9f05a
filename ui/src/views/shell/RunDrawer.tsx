// The run panel as a drawer over the page of a narrow window, across its
// whole width under the header; the page under it takes no focus meanwhile.
// It closes with its close button, Escape (the frame's keys) or a press
// outside it, and never by itself.
import { useEffect, useRef } from "react";
import { anyOverlayOpen } from "../../state/overlays";
import { closeRunDrawer } from "../../state/runPanel";
import { RunPanel } from "../runs/RunPanel";
import { usePanelFocus } from "./usePanelFocus";

export const RUN_DRAWER_ID = "run-drawer";

export function RunDrawer({ takeFocus }: { takeFocus: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  usePanelFocus(box, takeFocus, true);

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
    <div ref={box} id={RUN_DRAWER_ID} className="run-drawer enter-fade" tabIndex={-1}>
      <RunPanel onClose={closeRunDrawer} />
    </div>
  );
}
