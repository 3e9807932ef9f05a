// Focus for the run panel's column and drawer: moved to the box's first
// control when the panel was opened by a key or a button, and given back to
// where it was when the box goes away with focus inside it. A box that covers
// the page (`holds`: the page under it takes no focus then) takes the focus
// itself when it opens by itself; otherwise the box never takes focus, so a
// click in the log leaves the keys scrolling the log.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { focusTaken } from "../../state/runPanel";

const CONTROLS = ":is(a[href], button, input, select, textarea, [tabindex]):not(:disabled, [tabindex='-1'])";

export function usePanelFocus(box: RefObject<HTMLElement | null>, takeFocus: boolean, holds = false): void {
  const previous = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    const node = box.current;
    if (!node || node.contains(document.activeElement)) return;
    const first = takeFocus ? node.querySelector<HTMLElement>(CONTROLS) : null;
    const target = first ?? (holds ? node : null);
    if (!target) return;
    previous.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    target.focus();
  }, [box, takeFocus, holds]);

  useEffect(() => {
    if (takeFocus) focusTaken();
  }, [takeFocus]);

  // A layout effect's clean-up runs while the box is still in the document.
  useLayoutEffect(
    () => () => {
      if (box.current?.contains(document.activeElement) && previous.current?.isConnected) previous.current.focus();
    },
    [box],
  );
}
