// The left edge of the run panel's column, dragged to set its width; with
// focus on it the arrow keys move it (Left widens the column), Shift with an
// arrow by a larger step, Home and End to the least and the greatest width.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { MIN_PANEL_WIDTH, panelWidth, setRunPanelWidth } from "../../state/runPanelWidth";

const STEP_PX = 16;
const BIG_STEP_PX = 64;

export function PanelResizer({ width, windowWidth }: { width: number; windowWidth: number }) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const max = panelWidth(Infinity, windowWidth);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { x: event.clientX, width };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setRunPanelWidth(drag.current.width + drag.current.x - event.clientX, windowWidth);
  };
  const onPointerEnd = () => {
    drag.current = null;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? BIG_STEP_PX : STEP_PX;
    const to: Record<string, number> = {
      ArrowLeft: width + step,
      ArrowRight: width - step,
      Home: MIN_PANEL_WIDTH,
      End: max,
    };
    if (!(event.key in to)) return;
    event.preventDefault();
    setRunPanelWidth(to[event.key]!, windowWidth);
  };

  return (
    <div
      className="panel-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label="Width of the run output"
      aria-valuemin={MIN_PANEL_WIDTH}
      aria-valuemax={max}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onKeyDown={onKeyDown}
    />
  );
}
