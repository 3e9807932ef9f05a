// A run's log as a terminal would draw it: one block per line, coloured by
// kind, with the colours and bold of the escape sequences in its text.
//
// Output can arrive far faster than the screen refreshes, so the rows are
// drawn outside React's rendering: at most once per animation frame, the view
// brings its rows in line with the latest lines. A row is built once, when
// its line first appears, and kept by line id until the line leaves, so a
// frame costs only the lines that came and went. A draw that took long (a
// flood replaces every row, on a busy machine) holds the next one back for as
// long again, so drawing never takes more than about half of the page's time.
// While the view is scrolled to within 24 px of its end, new output keeps it
// at the end.
//
// While it follows the end, the view draws only the lines that fill it and a
// margin above them; a spacer stands in for the earlier ones, so the scroll
// bar keeps its size. Laying out every kept line each frame would stall the
// page during a flood. Once the view is scrolled up, every line is drawn (so
// it can be read, selected and copied) in the spacer's place. The spacer is as
// tall as those lines are drawn: each line counts the height its row was laid
// out at (at the view's present width), and a line that never was (one that
// came and went in a single frame of a flood) the height of one line of text,
// measured on a hidden row. So drawing them moves nothing, and the view never sets its
// scroll position then: a scroll the person started (a key, the wheel, the
// scroll bar), which WebKit may be animating, goes on to where it was going.
//
// Each line leads with its arrival time while the person has asked for times,
// and, in a log of several runs, with where it came from.
// Long lines wrap, or run on to the right (the view then scrolls sideways),
// as the person has chosen for every log.
import { useCallback, useEffect, useLayoutEffect, useRef, type KeyboardEvent, type WheelEvent } from "react";
import type { LogLine } from "../../run/registry";
import { drawingFrame } from "../../state/clock";
import { logTimes } from "../../state/logTimes";
import { logWrap } from "../../state/logWrap";
import { useStore } from "../../state/useStore";
import { buildLogRow, type LineFrom } from "./logRow";

const STICK_DISTANCE_PX = 24;
// Lines drawn above those that fill the view while it follows the end. A
// scroll up draws every line in the next frame, so a few are enough; each one
// more is laid out again in every frame of a flood.
const TAIL_MARGIN_LINES = 10;
// The keys with which WebKit scrolls a box up.
const SCROLL_UP_KEYS = new Set(["ArrowUp", "PageUp", "Home", "Shift+ ", "Shift+Spacebar"]);

export interface LogViewProps {
  lines: readonly LogLine[];
  emptyText?: string;
  /** The height of the box (a CSS length, or pixels); without it the view takes the room it is given. */
  height?: number | string;
  /** Called when the person scrolls to the very top of the lines. */
  onTop?: () => void;
  /** Where each line came from, in a log of several runs; asked once, when its row is built. */
  fromOf?: (line: LogLine) => LineFrom | undefined;
}

export function LogView({ lines, emptyText = "No output yet.", height, onTop, fromOf }: LogViewProps) {
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const empty = useRef<HTMLDivElement>(null);
  const spacer = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const leaving = useRef(false); // a scroll up the person started has not yet left the end
  const rows = useRef(new Map<number, Row>());
  const heights = useRef<Heights>({ width: 0, line: 0, of: new WeakMap() });
  const latest = useRef(lines);
  const latestFrom = useRef(fromOf);
  const frame = useRef(0);
  const skipped = useRef(0); // the lines the spacer stands for
  const selected = useRef(false); // a selection reaches into the log: every line is drawn
  const drawn = useRef(false);
  const nextDrawAt = useRef(0);
  const times = useStore(logTimes);
  const timesShown = useRef(times);
  const wrap = useStore(logWrap);
  const wrapShown = useRef(wrap);

  // Brings the rows in line with the latest lines, now.
  const drawNow = useRef(() => {
    drawn.current = true;
    const element = box.current!;
    const lines = latest.current;
    let skip = 0;
    if (stick.current && !selected.current) {
      const line = measure(element, probe.current!, rows.current, heights.current);
      if (line > 0) skip = Math.max(0, lines.length - Math.ceil(element.clientHeight / line) - TAIL_MARGIN_LINES);
    }
    rows.current = drawRows(list.current!, rows.current, lines, skip, timesShown.current, latestFrom.current);
    skipped.current = skip;
    spacer.current!.style.height = `${spacerHeight(lines, skip, heights.current)}px`;
    if (empty.current!.hidden !== lines.length > 0) empty.current!.hidden = lines.length > 0;
    if (stick.current) element.scrollTop = element.scrollHeight;
  });
  // Draws whatever is latest; the first lines are drawn before the view is
  // first painted, later ones wait for the next frame.
  const draw = useRef(() => {
    const start = performance.now();
    if (start < nextDrawAt.current) {
      frame.current = requestAnimationFrame(draw.current);
      return;
    }
    frame.current = 0;
    drawingFrame();
    drawNow.current();
    const end = performance.now();
    nextDrawAt.current = end + (end - start);
  });
  const requestDraw = useCallback(() => {
    if (!frame.current) frame.current = requestAnimationFrame(draw.current);
  }, []);

  useLayoutEffect(() => {
    latest.current = lines;
    latestFrom.current = fromOf;
    if (!drawn.current) draw.current();
    else requestDraw();
  }, [lines, fromOf, requestDraw]);

  useLayoutEffect(() => {
    if (timesShown.current === times) return;
    // Every row is built again, and lines may wrap differently with the times before them.
    timesShown.current = times;
    heights.current = { width: 0, line: 0, of: new WeakMap() };
    requestDraw();
  }, [times, requestDraw]);

  useLayoutEffect(() => {
    if (wrapShown.current === wrap) return;
    // Lines take other heights: what was measured no longer holds.
    wrapShown.current = wrap;
    heights.current = { width: 0, line: 0, of: new WeakMap() };
    requestDraw();
  }, [wrap, requestDraw]);

  useEffect(() => {
    // A view that is shown again, or resized, fills its new size at once.
    const observer = new ResizeObserver(requestDraw);
    observer.observe(box.current!);
    // While a selection reaches into the log, every line is drawn, so that
    // what is copied is the whole log from where the selection starts.
    const onSelection = () => {
      const selection = getSelection();
      const inLog = !!selection && !selection.isCollapsed && selection.containsNode(box.current!, true);
      if (inLog === selected.current) return;
      selected.current = inLog;
      requestDraw();
    };
    document.addEventListener("selectionchange", onSelection);
    return () => {
      observer.disconnect();
      document.removeEventListener("selectionchange", onSelection);
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [requestDraw]);

  const onScroll = () => {
    const element = box.current!;
    const nearEnd = element.scrollHeight - element.scrollTop - element.clientHeight < STICK_DISTANCE_PX;
    // The first animated steps of a scroll up the person started may still be
    // within 24 px of the end: they do not take up following again.
    if (!nearEnd) leaving.current = false;
    stick.current = nearEnd && !leaving.current;
    if (!stick.current && skipped.current > 0) requestDraw();
    if (element.scrollTop <= 0 && !stick.current) onTop?.();
  };
  // A scroll up that the person starts stops following at once: WebKit
  // animates it, and its first steps may stay within 24 px of the end, where
  // a draw of new output would otherwise take the view back to the end and
  // end the animation. Once the scroll has left those 24 px, its scroll
  // events set the flag again.
  const leaveEnd = () => {
    if (box.current!.scrollTop <= 0) return; // nowhere to go: no scroll event would follow
    stick.current = false;
    leaving.current = true;
    if (skipped.current > 0) requestDraw();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const { key, ctrlKey, metaKey, altKey, shiftKey } = event;
    if ((ctrlKey || metaKey) && !altKey && !shiftKey && key.toLowerCase() === "a") {
      // Select all selects the whole log (not the page), every line drawn.
      event.preventDefault();
      selected.current = true;
      drawNow.current();
      getSelection()?.selectAllChildren(list.current!);
    } else if (!ctrlKey && !metaKey && !altKey && SCROLL_UP_KEYS.has(shiftKey ? `Shift+${key}` : key)) {
      leaveEnd();
    }
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (event.deltaY < 0) leaveEnd();
  };

  return (
    <div
      ref={box}
      className={wrap ? "log-view selectable" : "log-view log-nowrap selectable"}
      role="log"
      aria-label="Output"
      aria-live="off"
      tabIndex={0}
      style={height === undefined ? undefined : { height }}
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      onWheel={onWheel}
    >
      <div ref={probe} className="log-probe" />
      <div ref={empty} className="log-empty">
        {emptyText}
      </div>
      <div ref={spacer} />
      <div ref={list} />
    </div>
  );
}

interface Row {
  line: LogLine;
  times: boolean;
  element: HTMLElement;
}

// The drawn heights of lines whose rows have been laid out, valid for one
// width of the view and one height of a line of text.
interface Heights {
  width: number;
  line: number;
  of: WeakMap<LogLine, number>;
}

// Records the height of each drawn row not measured yet, and returns the
// height of one line of text, or 0 while the view is not laid out (hidden):
// then every line is drawn, and the view draws again once it is shown.
function measure(box: HTMLElement, probe: HTMLElement, rows: Map<number, Row>, heights: Heights): number {
  const line = probe.getBoundingClientRect().height;
  if (line === 0) return 0;
  const width = box.clientWidth;
  if (width !== heights.width || line !== heights.line) {
    // Rows wrap differently now: what was measured no longer holds.
    Object.assign(heights, { width, line, of: new WeakMap() });
  }
  for (const row of rows.values()) {
    if (!heights.of.has(row.line)) heights.of.set(row.line, row.element.getBoundingClientRect().height);
  }
  return line;
}

// The height of the first `skip` lines as they would be drawn.
function spacerHeight(lines: readonly LogLine[], skip: number, heights: Heights): number {
  let height = 0;
  for (let i = 0; i < skip; i++) height += heights.of.get(lines[i]!) ?? heights.line;
  return height;
}

// Brings the list's rows in line with the lines from `skip` on: rows of lines
// that left are removed, rows of new lines are built and put in place, the
// rest stay (all are built again when times are turned on or off). Returns
// the rows now drawn, by line id.
function drawRows(
  list: HTMLElement,
  rows: Map<number, Row>,
  all: readonly LogLine[],
  skip: number,
  times: boolean,
  fromOf: ((line: LogLine) => LineFrom | undefined) | undefined,
): Map<number, Row> {
  const next = new Map<number, Row>();
  for (let i = skip; i < all.length; i++) {
    const line = all[i]!;
    const row = rows.get(line.id);
    const same = row && row.line.text === line.text && row.line.kind === line.kind && row.times === times;
    next.set(line.id, same ? row : { line, times, element: buildLogRow(line, { times, from: fromOf?.(line) }) });
  }
  const gone = [...rows].filter(([id, row]) => next.get(id) !== row);
  if (gone.length === rows.size) {
    // Nothing stays (a flood, or another run's log): replace everything at once.
    list.replaceChildren(...Array.from(next.values(), (row) => row.element));
    return next;
  }
  for (const [, row] of gone) row.element.remove();
  let at = list.firstElementChild;
  for (const { element } of next.values()) {
    if (element === at) at = at.nextElementSibling;
    else list.insertBefore(element, at);
  }
  return next;
}
