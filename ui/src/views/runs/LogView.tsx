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
import { useEffect, useLayoutEffect, useRef } from "react";
import type { LogLine } from "../../run/registry";
import { terminalLine } from "./terminalLine";

const STICK_DISTANCE_PX = 24;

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
  const stick = useRef(true);
  const rows = useRef(new Map<number, Row>());
  const latest = useRef(lines);
  const frame = useRef(0);
  const drawn = useRef(false);
  const nextDrawAt = useRef(0);

  // The first lines are drawn before the view is first painted; later ones
  // wait for the next frame, which draws whatever is latest by then.
  useLayoutEffect(() => {
    latest.current = lines;
    const draw = () => {
      const start = performance.now();
      if (start < nextDrawAt.current) {
        frame.current = requestAnimationFrame(draw);
        return;
      }
      frame.current = 0;
      drawn.current = true;
      rows.current = drawRows(list.current!, rows.current, latest.current);
      empty.current!.hidden = latest.current.length > 0;
      const element = box.current!;
      if (stick.current) element.scrollTop = element.scrollHeight;
      const end = performance.now();
      nextDrawAt.current = end + (end - start);
    };
    if (!drawn.current) draw();
    else if (!frame.current) frame.current = requestAnimationFrame(draw);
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
      <div ref={list} />
    </div>
  );
}

interface Row {
  line: LogLine;
  element: HTMLElement;
}

// Brings the list's rows in line with the lines: rows of lines that left are
// removed, rows of new lines are built and put in place, the rest stay.
// Returns the rows now drawn, by line id.
function drawRows(list: HTMLElement, rows: Map<number, Row>, lines: readonly LogLine[]): Map<number, Row> {
  const next = new Map<number, Row>();
  for (const line of lines) {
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
