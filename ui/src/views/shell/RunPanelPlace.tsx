// Places the run panel: in a wide window the column at the right of the
// project page (unless hidden); in a narrow one, on every page, the drawer,
// which opens by itself whenever a run is started or picked.
import { useEffect, useRef } from "react";
import { runSelections } from "../../run/registry";
import { openRunDrawer, runPanel } from "../../state/runPanel";
import { useStore } from "../../state/useStore";
import { RunPanel } from "../runs/RunPanel";
import { RunDrawer } from "./RunDrawer";
import { usePanelFocus } from "./usePanelFocus";
import { isWideWindow, useWideWindow } from "./wideWindow";

export function RunPanelPlace({ onProjectPage }: { onProjectPage: boolean }) {
  const wide = useWideWindow();
  const { drawerOpen, columnHidden, takeFocus } = useStore(runPanel);

  // Focus stays where the person is: a run started from a card or a page opens the drawer without it.
  useEffect(
    () =>
      runSelections.subscribe(() => {
        if (!isWideWindow()) openRunDrawer({ focus: false });
      }),
    [],
  );

  if (wide) return onProjectPage && !columnHidden ? <RunColumn takeFocus={takeFocus} /> : null;
  return drawerOpen ? <RunDrawer takeFocus={takeFocus} /> : null;
}

function RunColumn({ takeFocus }: { takeFocus: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  usePanelFocus(box, takeFocus);
  return (
    <div ref={box} className="run-column">
      <RunPanel />
    </div>
  );
}
