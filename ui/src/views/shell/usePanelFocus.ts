// Focus for the run panel's column and drawer: moved to the box's first
// control when the panel was opened by a key or a button, and given back to
// where it was when the box goes away with focus inside it. The box itself
// never takes focus: a click in the log leaves the keys scrolling the log.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { focusTaken } from "../../state/runPanel";

const CONTROLS = ":is(a[href], button, input, select, textarea, [tabindex]):not(:disabled, [tabindex='-1'])";

export function usePanelFocus(box: RefObject<HTMLElement | null>, takeFocus: boolean): void {
  const previous = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const node = box.current;
    if (!takeFocus || !node) return;
    const first = node.querySelector<HTMLElement>(CONTROLS);
    if (first && !node.contains(document.activeElement)) {
      previous.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      first.focus();
    }
    focusTaken();
  }, [box, takeFocus]);

  // A layout effect's clean-up runs while the box is still in the document.
  useLayoutEffect(
    () => () => {
      if (box.current?.contains(document.activeElement) && previous.current?.isConnected) previous.current.focus();
    },
    [box],
  );
}
