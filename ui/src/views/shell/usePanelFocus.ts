// Focus for the run panel's column and drawer: moved into the box when the
// panel was opened by a key or a button, and given back to where it was when
// the box goes away with focus inside it.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { focusTaken } from "../../state/runPanel";

export function usePanelFocus(box: RefObject<HTMLElement | null>, takeFocus: boolean): void {
  const previous = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const node = box.current;
    if (!takeFocus || !node) return;
    if (!node.contains(document.activeElement)) {
      previous.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      node.focus();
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
