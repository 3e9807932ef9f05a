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
// margin above them; a spacer of one line's height per line stands in for the
// earlier ones, so the scroll bar keeps its size. Laying out every kept line
// each frame would stall the page during a flood. Once the view is scrolled
// up, every line is drawn (so it can be read, selected and copied), with the
// line at the top of the view kept where it was.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { LogLine } from "../../run/registry";
import { terminalLine } from "./terminalLine";

const STICK_DISTANCE_PX = 24;
// The height of one line: the stylesheet's 11.5 px type at line height 1.7.
const LINE_PX = 11.5 * 1.7;
// Lines drawn above those that fill the view while it follows the end. A
// scroll up draws every line in the next frame, so a few are enough; each one
// more is laid out again in every frame of a flood.
const TAIL_MARGIN_LINES = 10;

export interface LogViewProps {
  lines: readonly LogLine[];
  emptyText?: string;
  /** The height of the box (a CSS length, or pixels); without it the view takes the room it is given. */
  height?: number | string;
}

export function LogView({ lines, emptyText = "No output yet.", height }: LogViewProps) {
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const empty = useRef<HTMLDivElement>(null);
  const spacer = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const rows = useRef(new Map<number, Row>());
  const latest = useRef(lines);
  const frame = useRef(0);
  const shown = useRef<readonly LogLine[]>([]); // the lines of the last draw
  const skipped = useRef(0); // of those, the lines before the first drawn one
  const drawn = useRef(false);
  const nextDrawAt = useRef(0);

  // Draws whatever is latest; the first lines are drawn before the view is
  // first painted, later ones wait for the next frame.
  const draw = useRef(() => {
    const start = performance.now();
    if (start < nextDrawAt.current) {
      frame.current = requestAnimationFrame(draw.current);
      return;
    }
    frame.current = 0;
    drawn.current = true;
    const element = box.current!;
    const lines = latest.current;
    const skip = stick.current
      ? Math.max(0, lines.length - Math.ceil(element.clientHeight / LINE_PX) - TAIL_MARGIN_LINES)
      : 0;
    const anchor =
      skip < skipped.current ? topLine(element, spacer.current!, rows.current, shown.current, skipped.current) : null;
    rows.current = drawRows(list.current!, rows.current, lines, skip);
    shown.current = lines;
    skipped.current = skip;
    spacer.current!.style.height = `${skip * LINE_PX}px`;
    empty.current!.hidden = lines.length > 0;
    if (stick.current) element.scrollTop = element.scrollHeight;
    else if (anchor) {
      const row = rows.current.get(anchor.id)?.element;
      if (row) element.scrollTop = offsetIn(element, row) + anchor.offset;
    }
    const end = performance.now();
    nextDrawAt.current = end + (end - start);
  });
  const requestDraw = () => {
    if (!frame.current) frame.current = requestAnimationFrame(draw.current);
  };

  useLayoutEffect(() => {
    latest.current = lines;
    if (!drawn.current) draw.current();
    else if (!frame.current) frame.current = requestAnimationFrame(draw.current);
  }, [lines]);

  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    },
    [],
  );

  const onScroll = () => {
    const element = box.current!;
    stick.current = element.scrollHeight - element.scrollTop - element.clientHeight < STICK_DISTANCE_PX;
    if (!stick.current && skipped.current > 0) requestDraw();
  };

  return (
    <div
      ref={box}
      className="log-view selectable"
      role="log"
      aria-label="Output"
      aria-live="off"
      tabIndex={0}
      style={height === undefined ? undefined : { height }}
      onScroll={onScroll}
    >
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
  element: HTMLElement;
}

// The line at the top of the view, and how far the view's top is below that
// line's top. Over the spacer, the line is worked out from the line height.
function topLine(
  box: HTMLElement,
  spacer: HTMLElement,
  rows: Map<number, Row>,
  shown: readonly LogLine[],
  skipped: number,
) {
  const top = box.scrollTop - offsetIn(box, spacer);
  if (top < skipped * LINE_PX) {
    const index = Math.max(0, Math.floor(top / LINE_PX));
    return { id: shown[index]!.id, offset: top - index * LINE_PX };
  }
  for (const { line, element } of rows.values()) {
    const offset = box.scrollTop - offsetIn(box, element);
    if (offset < element.offsetHeight) return { id: line.id, offset };
  }
  return null;
}

// Where an element starts in the box's scrolled content.
function offsetIn(box: HTMLElement, element: HTMLElement): number {
  return element.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
}

// Brings the list's rows in line with the lines from `skip` on: rows of lines
// that left are removed, rows of new lines are built and put in place, the
// rest stay. Returns the rows now drawn, by line id.
function drawRows(list: HTMLElement, rows: Map<number, Row>, all: readonly LogLine[], skip: number): Map<number, Row> {
  const next = new Map<number, Row>();
  for (let i = skip; i < all.length; i++) {
    const line = all[i]!;
    const row = rows.get(line.id);
    next.set(line.id, row && row.line.text === line.text && row.line.kind === line.kind ? row : buildRow(line));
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

function buildRow(line: LogLine): Row {
  const element = document.createElement("div");
  element.className = "log-line";
  element.dataset.kind = line.kind;
  const segments = terminalLine(line.text);
  if (segments.every((segment) => segment.text === "")) {
    element.textContent = " "; // an empty line keeps its height
  } else {
    for (const { text, style } of segments) {
      if (!style) {
        element.append(text);
        continue;
      }
      const span = document.createElement("span");
      span.textContent = text;
      if (style.fg) span.style.color = style.fg;
      if (style.bg) span.style.backgroundColor = style.bg;
      if (style.bold) span.className = "log-bold";
      element.append(span);
    }
  }
  return { line, element };
}
