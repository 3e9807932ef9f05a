// A long list of items drawn only near the part of it in view: the project
// page's cards, the sidebar's projects. Mounting and laying out hundreds of
// them would hold up a switch of projects or the start for the better part of
// a second; so the items are laid out in rows (one column, or as many columns
// of at least `minColumnWidth` as fit), and only the rows within a screen's
// height of the view are drawn, with the space of the others kept above and
// below them. As the list scrolls, or focus moves onto an item near the edge
// of those drawn, the rows around the view follow. Without layout (no height
// to show in), every item is drawn.
import { useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useContext, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ScrollRootContext } from "./scrollRoot";

export interface WindowedRowsProps<T> {
  items: readonly T[];
  /** Each item's key, unique in the list; given its place in the list too. */
  itemKey: (item: T, index: number) => string;
  /** The height of a row before it is drawn and measured. */
  rowHeight: number;
  /** The space between rows and between columns, in px. */
  gap: number;
  /** Lay the items out in as many columns of at least this width as fit; one column without it. */
  minColumnWidth?: number;
  /** A list (ul and li) rather than a group of blocks. */
  list?: boolean;
  /** The class of the container, for the look of its items. */
  className: string;
  children: (item: T, index: number) => ReactNode;
}

export function WindowedRows<T>({
  items,
  itemKey,
  rowHeight,
  gap,
  minColumnWidth,
  list = false,
  className,
  children,
}: WindowedRowsProps<T>) {
  const container = useRef<HTMLElement>(null);
  const scroller = useContext(ScrollRootContext);
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);
  // The row holding the focus, while an item of the list has it.
  const [focusedRow, setFocusedRow] = useState<number | null>(null);

  const columns = minColumnWidth ? Math.max(1, Math.floor((width + gap) / (minColumnWidth + gap))) : 1;
  const rows = Math.ceil(items.length / columns);
  const viewHeight = scroller?.clientHeight ?? 0;
  const overscan = Math.ceil(viewHeight / (rowHeight + gap));
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller ?? null,
    estimateSize: () => rowHeight,
    gap,
    scrollMargin: margin,
    overscan,
    measureElement: measuredHeight,
  });

  // The list's width gives its columns, and its place in the scrolled area the
  // rows in view: both are taken again whenever the scrolled area or the page
  // in it changes size (a resized window, items above measured).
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
  // the first paint, so the first frame already shows the items in view.
  const windowed = viewHeight > 0;
  // The virtualizer always gives a list's first rows; a list a screen or
  // more away from the view (a section further down the page) draws none.
  const rowsInView = virtualizer.getVirtualItems();
  const offset = virtualizer.scrollOffset ?? 0;
  const near = margin + virtualizer.getTotalSize() > offset - viewHeight && margin < offset + 2 * viewHeight;
  const inView = near ? rowsInView : [];
  let firstRow = inView[0]?.index ?? rows;
  let lastRow = inView.at(-1)?.index ?? -1;
  // The rows around the focused item are drawn too, so that Tab always has a
  // next item to go to: WebKit brings a focused item into view without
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
        gap,
        paddingTop: first ? first.start - margin : virtualizer.getTotalSize(),
        paddingBottom: last ? virtualizer.getTotalSize() - (last.end - margin) : 0,
      }
    : { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap };

  const Container = list ? "ul" : "div";
  const Slot = list ? "li" : "div";
  return (
    <Container
      ref={(element: HTMLElement | null) => {
        container.current = element;
      }}
      className={className}
      style={style}
      onFocus={(event) => {
        const row = (event.target as HTMLElement).closest<HTMLElement>(".windowed-slot")?.dataset.index;
        if (row !== undefined) setFocusedRow(Number(row));
      }}
      onBlur={(event) => {
        if (!container.current?.contains(event.relatedTarget as Node | null)) setFocusedRow(null);
      }}
    >
      {items.slice(from, to).map((item, offset) => {
        const index = from + offset;
        const row = Math.floor(index / columns);
        // The first item of a row gives the row's height (the items of a row share it).
        const measured = windowed && index % columns === 0;
        return (
          <Slot
            key={itemKey(item, index)}
            className="windowed-slot"
            data-index={row}
            ref={measured ? virtualizer.measureElement : undefined}
          >
            {children(item, index)}
          </Slot>
        );
      })}
    </Container>
  );
}

// A drawn row's height as the resize observer reports it, after the frame's
// layout. Reading it from the row as the row is put in (the virtualizer's
// default) would lay the whole page out in the middle of React's commit, and
// again for the frame: the cost of most of a switch of projects. Until the
// observer reports, a row keeps the height it had last, or the estimate.
function measuredHeight(
  element: Element,
  entry: ResizeObserverEntry | undefined,
  instance: Virtualizer<HTMLElement, Element>,
): number {
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(box.blockSize);
  const index = instance.indexFromElement(element);
  return instance.measurementsCache[index]?.size ?? instance.options.estimateSize(index);
}

// Where an element starts in the scrolled content.
function offsetIn(scroller: HTMLElement | null, element: HTMLElement | null): number {
  if (!scroller || !element) return 0;
  return Math.round(element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
}
