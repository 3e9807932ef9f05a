// A log of any length drawn a window at a time: the view scrolls over every
// line of its source, asks the source only for the lines in sight and a
// screen around them, and draws only the rows in sight.
//
// Where the view is in the log is kept as a position over rows one line of
// text high, not read back from the box: a box can be only so tall (WebKit
// stops laying out well before its nominal limit), so a long log's scroll
// range stands for the whole log in proportion, and a scroll position that
// the box rounds or cuts could not say which line is at the top. The wheel
// and the scrolling keys move the position by lines and pages, End reaches
// the last line and a match is brought to the middle whatever the log's
// length; only a drag of the scroll bar is read back, in proportion.
//
// Long lines wrap, or (with `wrap` off) run on to the right, where the view
// scrolls sideways and the current match is brought into sight that way too.
// Wrapped rows take the height they need: the position counts rows, and the
// rows are drawn from an edge of the view held to a row. A move down holds
// the view's top edge where it lands among the rows drawn, a move up its
// bottom edge, so the wheel and the keys move the text by what they ask for
// through a row taller than the view, and moving up into one shows its bottom
// first. At the end the last row sits on the view's bottom.
//
// With `only`, the view shows just those lines, each led by its number in the
// file, and a "⋯" row between lines that do not follow each other. The
// current match is marked, and brought to the middle of the view whenever it
// or the lines shown change.
import { useEffect, useLayoutEffect, useMemo, useRef, type KeyboardEvent } from "react";
import type { FileLine } from "../../run/logFiles";
import type { LogSource } from "../../run/logSource";
import { drawingFrame } from "../../state/clock";
import { buildLogRow, type LineFrom, type RowOptions } from "./logRow";

const STICK_DISTANCE_PX = 24;
// The tallest scroll range used: far below the height at which WebKit stops laying a box out.
const MAX_SPACE_PX = 2_000_000;
// One line of text where nothing is laid out (tests): 11.5 px type, line height 1.7.
const FALLBACK_LINE_PX = 19.55;
const GAP = -1;
// Wrapped logs of up to this many rows are drawn whole, each row as tall as it wraps.
const FLOWING_ROWS = 1000;

export interface WindowedLogProps {
  source: LogSource;
  /** Only these lines (ascending), numbered; every line without it. */
  only?: readonly number[] | null;
  times: boolean;
  /** Long lines wrap (else they scroll sideways). */
  wrap?: boolean;
  marks?: RowOptions["marks"];
  /** The line of the current match. */
  current?: number | null;
  /** Opens with this many lines before the end at its top; at its end without it. */
  openFromEnd?: number;
  /** The person scrolled to within 24 px of the end. */
  onEnd?: () => void;
  label?: string;
  /** Where the line at an index came from, in a log of several runs. */
  fromOf?: (index: number) => LineFrom | undefined;
}

// An edge of the view held to a row: the view's top edge `offset` px below the
// row's top, or its bottom edge `offset` px above the row's bottom; `height`, the
// row's height then, where it was measured.
interface Hold {
  edge: "top" | "bottom";
  row: number;
  offset: number;
  height?: number;
}

// The rows of the view: the lines, or the lines of `only` with a gap row
// before each one that does not follow the line before it.
interface Rows {
  count: number;
  /** The line at a row, or GAP. */
  lineAt(row: number): number;
  /** The row of the line, or of the first line after it that is shown. */
  rowOf(line: number): number;
}

function allRows(total: number): Rows {
  return { count: total, lineAt: (row) => row, rowOf: (line) => line };
}

function rowsOf(only: readonly number[]): Rows {
  // rowAt[k]: the row of only[k], after the gap rows before it.
  const rowAt = new Float64Array(only.length);
  let gaps = 0;
  for (let k = 0; k < only.length; k++) {
    if (k > 0 && only[k - 1] !== only[k]! - 1) gaps++;
    rowAt[k] = k + gaps;
  }
  const count = only.length + gaps;
  return {
    count,
    lineAt(row) {
      const k = lowerBound(rowAt, row);
      return k < only.length && rowAt[k] === row ? only[k]! : GAP;
    },
    rowOf(line) {
      const k = lowerBound(only, line);
      return k < only.length ? rowAt[k]! : count;
    },
  };
}

export function WindowedLog({
  source,
  only = null,
  times,
  wrap = true,
  marks,
  current = null,
  openFromEnd = 0,
  onEnd,
  label = "Output",
  fromOf,
}: WindowedLogProps) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const space = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const layout = useMemo(() => (only ? rowsOf(only) : null), [only]);
  const props = useRef({ source, layout, times, wrap, marks, current, openFromEnd, onEnd, fromOf });
  const opened = useRef(false);
  const reveal = useRef(current !== null);
  const drawnKey = useRef("");
  const drawnRows = useRef(new Map<FileLine, { element: HTMLElement; index: number }>());
  const drawnLooks = useRef<Record<string, unknown>>({});
  // Where the view is: the top of the view over rows one line high, whether it is at the end, and
  // the row it is held to (with `wrap` on: with it off the rows are a line high and `pos` says it).
  const pos = useRef(0);
  const atEnd = useRef(false);
  const hold = useRef<Hold>({ edge: "top", row: 0, offset: 0 });
  const drawnFirst = useRef(0); // the row drawn first
  const knownTop = useRef(-1); // the box's scroll position as the view last set or read it
  const geometry = useRef({
    line: FALLBACK_LINE_PX,
    view: 0,
    count: 0,
    maxPos: 0,
    ratio: 1,
    maxScroll: 0,
    natural: false,
  });
  const frame = useRef(0);

  // Measures the log and the box; gives the rows, or null until the source knows its length.
  const measure = (): Rows | null => {
    const { source, layout, wrap } = props.current;
    const { total } = source.getState();
    if (total === null) {
      source.refresh();
      return null;
    }
    const rows = layout ?? allRows(total);
    const element = box.current!;
    const line = probe.current!.getBoundingClientRect().height || FALLBACK_LINE_PX;
    const view = element.clientHeight;
    const natural = wrap && rows.count <= FLOWING_ROWS;
    const content = rows.count * line;
    const height = natural ? 0 : Math.min(content, MAX_SPACE_PX);
    space.current!.style.height = natural ? "" : `${height}px`;
    const maxScroll = Math.max(0, height - view);
    const maxPos = Math.max(0, content - view);
    const ratio = maxScroll > 0 ? maxPos / maxScroll : 1;
    geometry.current = { line, view, count: rows.count, maxPos, ratio, maxScroll, natural };
    return rows;
  };
  // The view's top edge where the position says.
  const holdAtPos = (): Hold => {
    const row = Math.floor(pos.current / geometry.current.line);
    return { edge: "top", row, offset: pos.current - row * geometry.current.line };
  };
  // The row the view is drawn from: at the end of wrapped rows, the last row's bottom on the view's bottom.
  const heldNow = (): Hold => {
    if (!props.current.wrap) return holdAtPos();
    return atEnd.current ? { edge: "bottom", row: geometry.current.count - 1, offset: 0 } : hold.current;
  };
  // Moves the view to `top` (clamped) and the box's scroll position with it, held there by
  // its top edge, or by `held` (which is not the end).
  const moveTo = (top: number, held?: Hold) => {
    const { maxPos, ratio, maxScroll } = geometry.current;
    pos.current = Math.min(maxPos, Math.max(0, top));
    atEnd.current = !held && pos.current >= maxPos;
    hold.current = held ?? holdAtPos();
    const element = box.current!;
    element.scrollTop = atEnd.current ? maxScroll : Math.round(pos.current / ratio);
    knownTop.current = element.scrollTop;
  };
  // Moves the view `by` px within the wrapped rows drawn: its new top edge held where it lands
  // when it moves down, its bottom edge when it moves up; the start and the end where it reaches
  // them. False where nothing is laid out or the move leaves the rows drawn.
  const moveWithin = (by: number): boolean => {
    if (!props.current.wrap) return false;
    const { line, view, count, maxPos } = geometry.current;
    const drawn = list.current!.children;
    const first = drawnFirst.current;
    const held = heldNow();
    const k = held.row - first;
    if (k < 0 || k >= drawn.length) return false;
    const base = list.current!.getBoundingClientRect().top;
    const span = (at: number) => {
      const { top, bottom } = drawn[at]!.getBoundingClientRect();
      return { top: top - base, bottom: bottom - base };
    };
    const at = span(k);
    if (at.bottom <= at.top) return false;
    const top = (held.edge === "top" ? at.top + held.offset : at.bottom - held.offset - view) + by;
    const bottom = top + view;
    const end = first + drawn.length === count ? span(drawn.length - 1).bottom : Infinity;
    if ((first === 0 && top <= span(0).top) || bottom >= end) {
      moveTo(bottom >= end ? maxPos : 0);
      return true;
    }
    // The row that holds the edge that leads: the last one starting above it.
    const edge = by > 0 ? top : bottom;
    let low = 0;
    let high = drawn.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      const start = span(middle).top;
      if (start < edge || (by > 0 && start === edge)) low = middle + 1;
      else high = middle;
    }
    if (low === 0) return false;
    const row = span(low - 1);
    if (by > 0 ? edge >= row.bottom : edge > row.bottom) return false;
    // The position: how far the edge is through its row, each row counted one line high, or, with
    // the last row drawn, how far the view's bottom is from it.
    const through = (low - 1 + first) * line + (line * (edge - row.top)) / (row.bottom - row.top);
    const next = end < Infinity ? maxPos - (end - bottom) : by > 0 ? through : through - view;
    const height = row.bottom - row.top;
    moveTo(
      next,
      by > 0
        ? { edge: "top", row: first + low - 1, offset: edge - row.top, height }
        : { edge: "bottom", row: first + low - 1, offset: row.bottom - edge, height },
    );
    return true;
  };

  const draw = useRef(() => {
    frame.current = 0;
    if (!box.current) return;
    const rows = measure();
    if (!rows) return;
    drawingFrame();
    const { source, layout, times, wrap, marks, current, openFromEnd, fromOf } = props.current;
    const { line, view, maxPos, natural } = geometry.current;
    const element = box.current;
    const rowsBox = list.current!;
    const build = (first: number, last: number) => {
      const { version } = source.getState();
      const key = `${first}:${last}:${version}:${rows.count}:${String(times)}:${String(wrap)}:${current}`;
      if (key === drawnKey.current) return;
      drawnKey.current = key;
      // A row drawn before for the same line (at the same index, where numbers are shown) is
      // kept as long as nothing else it shows changed: a new line adds one row, not all of them.
      const looks = drawnLooks.current;
      if (
        looks.times !== times ||
        looks.wrap !== wrap ||
        looks.marks !== marks ||
        looks.fromOf !== fromOf ||
        looks.layout !== layout ||
        looks.line !== line
      ) {
        drawnLooks.current = { times, wrap, marks, fromOf, layout, line };
        drawnRows.current = new Map();
      }
      const before = drawnRows.current;
      const after = new Map<FileLine, { element: HTMLElement; index: number }>();
      const drawn: HTMLElement[] = [];
      for (let row = first; row < last; row++) {
        const index = rows.lineAt(row);
        const at = index === GAP ? undefined : source.line(index);
        const kept = at && before.get(at);
        let drawnRow: HTMLElement;
        if (kept && (!layout || kept.index === index)) {
          drawnRow = kept.element;
        } else {
          drawnRow =
            index === GAP
              ? gapRow()
              : at
                ? buildLogRow(at, { times, marks, from: fromOf?.(index), ...(layout ? { number: index + 1 } : {}) })
                : pendingRow();
          if (!wrap) drawnRow.style.height = `${line}px`;
        }
        drawnRow.classList.toggle("log-current", index === current);
        if (at) after.set(at, { element: drawnRow, index });
        drawn.push(drawnRow);
      }
      drawnRows.current = after;
      placeRows(rowsBox, drawn);
    };

    if (natural) {
      // Few rows, wrapped: every one is drawn and the box scrolls over them as they lie.
      rowsBox.classList.add("log-window-flow");
      rowsBox.style.top = rowsBox.style.bottom = "";
      const wanted: number[] = [];
      for (let row = 0; row < rows.count; row++) if (rows.lineAt(row) !== GAP) wanted.push(rows.lineAt(row));
      source.want(wanted);
      build(0, rows.count);
      const rowOf = (index: number) =>
        rowsBox.children[Math.min(rows.count - 1, rows.rowOf(index))] as HTMLElement | undefined;
      if (!opened.current) {
        opened.current = true;
        const start = openFromEnd > 0 ? rowOf(Math.max(0, (source.getState().total ?? 0) - openFromEnd)) : undefined;
        atEnd.current = start === undefined;
        if (start) element.scrollTop = start.offsetTop;
      }
      if (reveal.current && current !== null) {
        reveal.current = false;
        const found = rowOf(current);
        if (found) element.scrollTop = found.offsetTop - (view - found.offsetHeight) / 2;
        atEnd.current = false;
      }
      if (atEnd.current) element.scrollTop = element.scrollHeight;
      knownTop.current = element.scrollTop;
      return;
    }
    rowsBox.classList.remove("log-window-flow");

    if (!opened.current) {
      opened.current = true;
      moveTo(openFromEnd > 0 ? rows.rowOf(Math.max(0, (source.getState().total ?? 0) - openFromEnd)) * line : maxPos);
    }
    let revealed = false;
    if (reveal.current && current !== null) {
      reveal.current = false;
      revealed = true;
      moveTo(rows.rowOf(current) * line - (view - line) / 2);
    }
    // Kept at the end as the log grows or the box changes size.
    if ((atEnd.current && pos.current !== maxPos) || pos.current > maxPos) moveTo(maxPos);

    // Rows from the held row down, or up from it when its bottom is held.
    const inSight = Math.ceil(view / line) + 1;
    let held = heldNow();
    const heldRow = Math.min(Math.max(0, rows.count - 1), held.row);
    const first = held.edge === "top" ? heldRow : Math.max(0, heldRow - inSight + 1);
    const last = Math.min(rows.count, held.edge === "top" ? first + inSight : heldRow + 1);
    const wanted: number[] = [];
    for (let row = Math.max(0, first - inSight); row < Math.min(rows.count, last + inSight); row++) {
      const index = rows.lineAt(row);
      if (index !== GAP) wanted.push(index);
    }
    source.want(wanted);

    const top = element.scrollTop;
    const place = ({ edge, offset }: Hold) => {
      rowsBox.style.top = edge === "top" ? `${top - offset}px` : "auto";
      rowsBox.style.bottom = edge === "top" ? "" : `${parseFloat(space.current!.style.height) - top - view - offset}px`;
    };
    place(held);
    drawnFirst.current = first;
    build(first, last);
    // Held inside a row that since took another height (the box's width changed): as far through it.
    if (wrap && held.height && held.offset >= line) {
      const height = rowsBox.children[heldRow - first]?.getBoundingClientRect().height ?? 0;
      if (height > 0 && Math.abs(height - held.height) >= 1) {
        held = hold.current = { ...held, offset: (held.offset * height) / held.height, height };
        place(held);
      }
    }
    // Wrapped rows held by one edge that end short of the other (the log's end or start came
    // into sight past rows not drawn, or the rows or the box changed size): held there instead.
    const short = held.edge === "top" ? last === rows.count : first === 0 && !atEnd.current;
    if (wrap && short) {
      const height = rowsBox.getBoundingClientRect().height;
      if (height > 0 && height - held.offset < view) {
        moveTo(held.edge === "top" ? maxPos : 0);
        draw.current();
        return;
      }
    }
    if (revealed && !wrap) revealSideways(element);
    if (revealed && wrap) {
      // A match out of sight in a row taller than the view: that row held with the match in the
      // middle (once the row is read).
      const row = rowsBox.querySelector(".log-current");
      const mark = row?.querySelector(".log-match");
      reveal.current = !!row?.classList.contains("log-pending");
      const at = mark?.getBoundingClientRect();
      const shown = element.getBoundingClientRect().top + element.clientTop;
      if (row && at && at.height > 0 && (at.top < shown || at.bottom > shown + view)) {
        const drawnRow = row.getBoundingClientRect();
        const offset = at.top - drawnRow.top - (view - at.height) / 2;
        moveTo(pos.current, { edge: "top", row: rows.rowOf(current!), offset, height: drawnRow.height });
        draw.current();
      }
    }
  });
  const requestDraw = useRef(() => {
    if (!frame.current) frame.current = requestAnimationFrame(draw.current);
  });
  // The person moved the view `by` px, or to `top`: drawn in the next frame.
  const moveBy = (by: number, top?: number) => {
    if (top !== undefined || !moveWithin(by)) moveTo(top ?? pos.current + by);
    requestDraw.current();
    if (geometry.current.maxPos - pos.current < STICK_DISTANCE_PX) props.current.onEnd?.();
  };

  // Drawing reads the latest props (set before the effects below draw).
  useLayoutEffect(() => {
    props.current = { source, layout, times, wrap, marks, current, openFromEnd, onEnd, fromOf };
  });
  // What is shown changed: draw it before the next paint.
  useLayoutEffect(() => {
    drawnKey.current = "";
    draw.current();
  }, [source, layout, times, wrap, marks]);
  // A new current match, or the rows around it changed: bring it into view.
  useLayoutEffect(() => {
    reveal.current = current !== null;
    drawnKey.current = "";
    draw.current();
  }, [current, layout]);

  useEffect(() => {
    const unsubscribe = source.subscribe(requestDraw.current);
    const observer = new ResizeObserver(requestDraw.current);
    observer.observe(box.current!);
    return () => {
      unsubscribe();
      observer.disconnect();
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [source]);

  // The wheel moves the view by what it asks for, whatever the log's length. (React's wheel
  // listener is passive: it could not keep the box from scrolling by itself.)
  useEffect(() => {
    const element = box.current!;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0 || event.ctrlKey || geometry.current.natural) return;
      event.preventDefault();
      const { line, view } = geometry.current;
      const unit =
        event.deltaMode === WheelEvent.DOM_DELTA_LINE ? line : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? view : 1;
      element.scrollLeft += event.deltaX * unit;
      moveBy(event.deltaY * unit);
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.ctrlKey || event.metaKey || event.altKey || geometry.current.natural) return;
    const { line, view, maxPos } = geometry.current;
    const page = Math.max(line, view - line);
    const key = event.key === " " ? (event.shiftKey ? "PageUp" : "PageDown") : event.key;
    const by: Record<string, number> = { ArrowUp: -line, ArrowDown: line, PageUp: -page, PageDown: page };
    const to: Record<string, number> = { Home: 0, End: maxPos };
    if (!(key in by) && !(key in to)) return;
    event.preventDefault();
    moveBy(by[key] ?? 0, to[key]);
  };
  // A drag of the scroll bar (or a scroll the view did not make): the position in proportion.
  const onScroll = () => {
    const element = box.current!;
    requestDraw.current();
    if (element.scrollTop === knownTop.current) return;
    knownTop.current = element.scrollTop;
    const { ratio, maxScroll, maxPos, natural } = geometry.current;
    if (natural) {
      atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < STICK_DISTANCE_PX;
      if (atEnd.current) props.current.onEnd?.();
      return;
    }
    pos.current = element.scrollTop >= maxScroll - 1 ? maxPos : Math.min(maxPos, element.scrollTop * ratio);
    atEnd.current = pos.current >= maxPos;
    hold.current = holdAtPos();
    if (maxPos - pos.current < STICK_DISTANCE_PX) props.current.onEnd?.();
  };

  return (
    <div
      ref={box}
      className={wrap ? "log-view log-window selectable" : "log-view log-window log-nowrap selectable"}
      role="log"
      aria-label={label}
      aria-live="off"
      tabIndex={0}
      onScroll={onScroll}
      onKeyDown={onKeyDown}
    >
      <div ref={probe} className="log-probe" />
      <div ref={space} className="log-window-space">
        <div ref={list} className="log-window-rows" />
      </div>
    </div>
  );
}

// Makes `rows` the box's children with as few moves as possible: the rows kept
// from the last draw stay where they are (both lists run in the log's order),
// the others go, and new ones are put in between.
function placeRows(box: HTMLElement, rows: readonly HTMLElement[]): void {
  const wanted = new Set(rows);
  for (const child of [...box.children]) if (!wanted.has(child as HTMLElement)) child.remove();
  let next = box.firstElementChild;
  for (const row of rows) {
    if (row === next) next = next.nextElementSibling;
    else box.insertBefore(row, next);
  }
}

// Scrolls the box sideways, when needed, so that the current match is in sight.
function revealSideways(box: HTMLElement): void {
  const found = box.querySelector(".log-current .log-match") ?? box.querySelector(".log-current");
  if (!found) return;
  const { left, right } = found.getBoundingClientRect();
  const shown = box.getBoundingClientRect();
  if (left >= shown.left && right <= shown.right) return;
  box.scrollLeft += left - shown.left - Math.max(0, (shown.width - (right - left)) / 2);
}

function pendingRow(): HTMLElement {
  const element = document.createElement("div");
  element.className = "log-line log-pending";
  element.textContent = " ";
  return element;
}

// Where the filter leaves lines out.
function gapRow(): HTMLElement {
  const element = document.createElement("div");
  element.className = "log-line log-gap";
  element.setAttribute("aria-label", "Lines left out");
  element.textContent = "\u22ef";
  return element;
}

// The first position in `sorted` whose value is at least `value`.
function lowerBound(sorted: ArrayLike<number>, value: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle]! < value) low = middle + 1;
    else high = middle;
  }
  return low;
}
