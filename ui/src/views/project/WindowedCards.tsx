// A section's cards, drawn only near the part of the page in view. A project
// may hold hundreds of doors, and mounting and laying out every card would
// hold up a switch of projects for the better part of a second; so the cards
// are laid out in rows (one column, or as many columns of at least
// `minColumnWidth` as fit), and only the rows within a screen's height of the
// view are drawn, with the space of the others kept above and below them. As
// the page scrolls, or focus moves onto a card near the edge of those drawn,
// the rows around the view follow. Without layout (no height to show in),
// every card is drawn.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useContext, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ScrollRootContext } from "../common/scrollRoot";

const GAP_PX = 12;

export interface WindowedCardsProps<T> {
  items: readonly T[];
  /** Each item's key, unique in the section. */
  itemKey: (item: T) => string;
  /** The height of a row before it is drawn and measured. */
  rowHeight: number;
  /** Lay the cards out in as many columns of at least this width as fit; one column without it. */
  minColumnWidth?: number;
  /** The class of the container, for the look of its cards. */
  className: string;
  children: (item: T, index: number) => ReactNode;
}

export function WindowedCards<T>({
  items,
  itemKey,
  rowHeight,
  minColumnWidth,
  className,
  children,
}: WindowedCardsProps<T>) {
  const container = useRef<HTMLDivElement>(null);
  const scroller = useContext(ScrollRootContext);
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);
  // The row holding the focus, while a card of the section has it.
  const [focusedRow, setFocusedRow] = useState<number | null>(null);

  const columns = minColumnWidth ? Math.max(1, Math.floor((width + GAP_PX) / (minColumnWidth + GAP_PX))) : 1;
  const rows = Math.ceil(items.length / columns);
  const viewHeight = scroller?.clientHeight ?? 0;
  const overscan = Math.ceil(viewHeight / (rowHeight + GAP_PX));
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller ?? null,
    estimateSize: () => rowHeight,
    gap: GAP_PX,
    scrollMargin: margin,
    overscan,
  });

  // The section's width gives its columns, and its place in the page the
  // rows in view: both are taken again whenever the scrolled area or the page
  // in it changes size (a resized window, cards above measured).
  useLayoutEffect(() => {
    const element = container.current!;
    const place = () => {
      setWidth(element.clientWidth);
      setMargin(offsetIn(scroller ?? null, element));
    };
    place();
    if (!scroller) return;
    const observer = new ResizeObserver(place);
    observer.observe(scroller);
    if (scroller.firstElementChild) observer.observe(scroller.firstElementChild);
    return () => observer.disconnect();
  }, [scroller]);

  // Until the frame is in the document nothing is drawn; it is there before
  // the first paint, so the first frame already shows the cards in view.
  const windowed = viewHeight > 0;
  // The virtualizer always gives a section's first rows; a section a screen
  // or more away from the view draws none of them.
  const rowsInView = virtualizer.getVirtualItems();
  const offset = virtualizer.scrollOffset ?? 0;
  const near = margin + virtualizer.getTotalSize() > offset - viewHeight && margin < offset + 2 * viewHeight;
  const inView = near ? rowsInView : [];
  let firstRow = inView[0]?.index ?? rows;
  let lastRow = inView.at(-1)?.index ?? -1;
  // The rows around the focused card are drawn too, so that Tab always has a
  // next card to go to: WebKit brings a focused card into view without
  // telling the page that it scrolled.
  if (focusedRow !== null && focusedRow < rows) {
    firstRow = Math.max(0, Math.min(firstRow, focusedRow - overscan));
    lastRow = Math.min(rows - 1, Math.max(lastRow, focusedRow + overscan));
  }
  const first = windowed ? virtualizer.measurementsCache[firstRow] : undefined;
  const last = windowed ? virtualizer.measurementsCache[lastRow] : undefined;
  const from = windowed ? (first ? firstRow * columns : 0) : 0;
  const to = windowed ? (last ? (lastRow + 1) * columns : 0) : scroller === undefined ? 0 : items.length;
  const style = windowed
    ? {
        gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
        paddingTop: first ? first.start - margin : virtualizer.getTotalSize(),
        paddingBottom: last ? virtualizer.getTotalSize() - (last.end - margin) : 0,
      }
    : { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` };

  return (
    <div
      ref={container}
      className={className}
      style={style}
      onFocus={(event) => {
        const row = (event.target as HTMLElement).closest<HTMLElement>(".door-slot")?.dataset.index;
        if (row !== undefined) setFocusedRow(Number(row));
      }}
      onBlur={(event) => {
        if (!container.current?.contains(event.relatedTarget as Node | null)) setFocusedRow(null);
      }}
    >
      {items.slice(from, to).map((item, offset) => {
        const index = from + offset;
        const row = Math.floor(index / columns);
        // The first card of a row gives the row's height (the cards of a row share it).
        const measured = windowed && index % columns === 0;
        return (
          <div
            key={itemKey(item)}
            className="door-slot"
            data-index={row}
            ref={measured ? virtualizer.measureElement : undefined}
          >
            {children(item, index)}
          </div>
        );
      })}
    </div>
  );
}

// Where an element starts in the scrolled content.
function offsetIn(scroller: HTMLElement | null, element: HTMLElement | null): number {
  if (!scroller || !element) return 0;
  return Math.round(element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
}
