// A log of any length drawn a window at a time: the view scrolls over every
// line of its source, asks the source only for the lines in sight and a
// screen around them, and draws only the rows in sight. Rows are one line of
// text high (long lines scroll sideways rather than wrap), so a scroll
// position tells the line at the top without laying out any other line. A
// log taller than a box may be is scrolled in proportion: the scroll range
// stands for the whole log.
//
// With `only`, the view shows just those lines, each led by its number in the
// file. The current match is marked, and brought to the middle of the view
// whenever it or the lines shown change.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { LogSource } from "../../run/logSource";
import { buildLogRow, type RowOptions } from "./logRow";

const STICK_DISTANCE_PX = 24;
// The tallest scroll range used; WebKit lays out boxes up to about 33 million px.
const MAX_SPACE_PX = 20_000_000;
// One line of text where nothing is laid out (tests): 11.5 px type, line height 1.7.
const FALLBACK_LINE_PX = 19.55;

export interface WindowedLogProps {
  source: LogSource;
  /** Only these lines (ascending), numbered; every line without it. */
  only?: readonly number[] | null;
  times: boolean;
  marks?: RowOptions["marks"];
  /** The line of the current match. */
  current?: number | null;
  /** Opens with this many lines before the end at its top; at its end without it. */
  openFromEnd?: number;
  /** The person scrolled to within 24 px of the end. */
  onEnd?: () => void;
  label?: string;
}

export function WindowedLog({
  source,
  only = null,
  times,
  marks,
  current = null,
  openFromEnd = 0,
  onEnd,
  label = "Output",
}: WindowedLogProps) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const space = useRef<HTMLDivElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  const props = useRef({ source, only, times, marks, current, openFromEnd, onEnd });
  const opened = useRef(false);
  const reveal = useRef(current !== null);
  const drawnKey = useRef("");
  const ownScroll = useRef(-1); // a scroll position the view set itself
  const frame = useRef(0);

  const draw = useRef(() => {
    frame.current = 0;
    const element = box.current;
    if (!element) return;
    const { source, only, times, marks, current, openFromEnd } = props.current;
    const { total, version } = source.getState();
    if (total === null) return source.refresh();
    const count = only ? only.length : total;
    const line = probe.current!.getBoundingClientRect().height || FALLBACK_LINE_PX;
    const view = element.clientHeight;
    const content = count * line;
    const height = Math.min(content, MAX_SPACE_PX);
    space.current!.style.height = `${height}px`;
    const maxScroll = Math.max(0, height - view);
    const ratio = maxScroll > 0 ? Math.max(0, content - view) / maxScroll : 1;
    const scrollTo = (top: number) => {
      element.scrollTop = Math.min(maxScroll, Math.max(0, top));
      ownScroll.current = element.scrollTop;
    };
    const rowOf = (index: number) => (only ? lowerBound(only, index) : index);
    if (!opened.current) {
      opened.current = true;
      if (openFromEnd > 0) scrollTo((rowOf(Math.max(0, total - openFromEnd)) * line) / ratio);
      else scrollTo(maxScroll);
    }
    if (reveal.current && current !== null) {
      reveal.current = false;
      scrollTo((rowOf(current) * line - (view - line) / 2) / ratio);
    }

    const virtualTop = element.scrollTop * ratio;
    const first = Math.min(Math.max(0, count - 1), Math.floor(virtualTop / line));
    const inSight = Math.ceil(view / line) + 1;
    const last = Math.min(count, first + inSight);
    const lineAt = (row: number) => (only ? only[row]! : row);
    const wanted: number[] = [];
    for (let row = Math.max(0, first - inSight); row < Math.min(count, last + inSight); row++) wanted.push(lineAt(row));
    source.want(wanted);

    rows.current!.style.top = `${element.scrollTop - (virtualTop - first * line)}px`;
    const key = `${first}:${last}:${version}:${count}:${String(times)}:${current}`;
    if (key === drawnKey.current) return;
    drawnKey.current = key;
    const drawn: HTMLElement[] = [];
    for (let row = first; row < last; row++) {
      const index = lineAt(row);
      const at = source.line(index);
      const element = at ? buildLogRow(at, { times, marks, ...(only ? { number: index + 1 } : {}) }) : pendingRow();
      element.style.height = `${line}px`;
      if (only && row > 0 && only[row - 1] !== index - 1) element.classList.add("log-gap");
      if (index === current) element.classList.add("log-current");
      drawn.push(element);
    }
    rows.current!.replaceChildren(...drawn);
  });
  const requestDraw = useRef(() => {
    if (!frame.current) frame.current = requestAnimationFrame(draw.current);
  });

  // Drawing reads the latest props (set before the effects below draw).
  useLayoutEffect(() => {
    props.current = { source, only, times, marks, current, openFromEnd, onEnd };
  });
  // What is shown changed: draw it before the next paint.
  useLayoutEffect(() => {
    drawnKey.current = "";
    draw.current();
  }, [source, only, times, marks]);
  // A new current match, or the rows around it changed: bring it into view.
  useLayoutEffect(() => {
    reveal.current = current !== null;
    drawnKey.current = "";
    draw.current();
  }, [current, only]);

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

  const onScroll = () => {
    const element = box.current!;
    requestDraw.current();
    if (element.scrollTop === ownScroll.current) return;
    ownScroll.current = -1;
    if (element.scrollHeight - element.scrollTop - element.clientHeight < STICK_DISTANCE_PX) props.current.onEnd?.();
  };

  return (
    <div
      ref={box}
      className="log-view log-window selectable"
      role="log"
      aria-label={label}
      aria-live="off"
      tabIndex={0}
      onScroll={onScroll}
    >
      <div ref={probe} className="log-probe" />
      <div ref={space} className="log-window-space">
        <div ref={rows} className="log-window-rows" />
      </div>
    </div>
  );
}

function pendingRow(): HTMLElement {
  const element = document.createElement("div");
  element.className = "log-line log-pending";
  element.textContent = " ";
  return element;
}

// The first position in `sorted` whose value is at least `value`.
function lowerBound(sorted: readonly number[], value: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle]! < value) low = middle + 1;
    else high = middle;
  }
  return low;
}
