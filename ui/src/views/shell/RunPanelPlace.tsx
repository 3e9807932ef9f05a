// Places the run panel: in a wide window the column at the right of the
// project page (unless hidden), as wide as it was dragged, or over the whole
// area under the header while expanded; in a narrow one, on every page, the
// drawer, which opens by itself whenever a run is started or picked.
import { useEffect, useRef } from "react";
import { runSelections } from "../../run/registry";
import { openRunDrawer, runPanel } from "../../state/runPanel";
import { panelWidth, runPanelWidth } from "../../state/runPanelWidth";
import { useStore } from "../../state/useStore";
import { RunPanel } from "../runs/RunPanel";
import { PanelResizer } from "./PanelResizer";
import { RunDrawer } from "./RunDrawer";
import { usePanelFocus } from "./usePanelFocus";
import { isWideWindow, useWideWindow } from "./wideWindow";
import { useWindowWidth } from "./windowWidth";

export function RunPanelPlace({ onProjectPage }: { onProjectPage: boolean }) {
  const wide = useWideWindow();
  const { drawerOpen, columnHidden, expanded, takeFocus } = useStore(runPanel);

  // Focus stays where the person is: a run started from a card or a page opens the drawer without it.
  useEffect(
    () =>
      runSelections.subscribe(() => {
        if (!isWideWindow()) openRunDrawer({ focus: false });
      }),
    [],
  );

  if (wide) return onProjectPage && !columnHidden ? <RunColumn takeFocus={takeFocus} expanded={expanded} /> : null;
  return drawerOpen ? <RunDrawer takeFocus={takeFocus} /> : null;
}

/** Whether the panel covers the page under it, which then takes no focus: the drawer, or the expanded column. */
export function usePageCovered(onProjectPage: boolean): boolean {
  const wide = useWideWindow();
  const { drawerOpen, columnHidden, expanded } = useStore(runPanel);
  return wide ? onProjectPage && !columnHidden && expanded : drawerOpen;
}

function RunColumn({ takeFocus, expanded }: { takeFocus: boolean; expanded: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  usePanelFocus(box, takeFocus);
  const windowWidth = useWindowWidth();
  const width = panelWidth(useStore(runPanelWidth), windowWidth);
  return (
    <div
      ref={box}
      className="run-column"
      data-expanded={expanded || undefined}
      style={expanded ? undefined : { width }}
    >
      <RunPanel expandable edge={!expanded && <PanelResizer width={width} windowWidth={windowWidth} />} />
    </div>
  );
}
