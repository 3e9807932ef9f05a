// One line of a run's log as it is drawn, in the live view and in the view
// over the whole file alike: a block coloured by the line's kind, with the
// colours and bold of the escape sequences in its text, optionally led by its
// arrival time or its number in the file and, in a log of several runs, by
// where it came from, and with the parts a search found marked.
import { formatClockTime } from "../../doors/formats";
import type { LogKind } from "../../run/registry";
import { terminalLine, type TextStyle } from "./terminalLine";

export interface DrawnLine {
  time: number;
  text: string;
  kind: LogKind;
}

/** Where a line of a log of several runs came from: its label, in one of the doors' colours. */
export interface LineFrom {
  label: string;
  colour: number;
}

export interface RowOptions {
  /** Lead with the arrival time (HH:MM:SS.mmm). */
  times?: boolean;
  /** Lead with this line number. */
  number?: number;
  /** The ranges [start, end) of the drawn text to mark as found. */
  marks?: (text: string) => ReadonlyArray<readonly [number, number]>;
  /** Lead with where the line came from. */
  from?: LineFrom;
}

export function buildLogRow(line: DrawnLine, { times = false, number, marks, from }: RowOptions = {}): HTMLElement {
  const element = document.createElement("div");
  element.className = "log-line";
  element.dataset.kind = line.kind;
  if (number !== undefined) element.append(lead("log-number", String(number)));
  if (times) element.append(lead("log-time", formatClockTime(line.time)));
  if (from) {
    const label = lead(`log-from log-from-${from.colour}`, from.label);
    label.title = from.label;
    element.append(label);
  }
  const segments = terminalLine(line.text);
  if (segments.every((segment) => segment.text === "")) {
    element.append(" "); // an empty line keeps its height
    return element;
  }
  const found = marks?.(segments.map((segment) => segment.text).join("")) ?? [];
  let at = 0;
  for (const { text, style } of segments) {
    const parent = style ? styled(style) : element;
    appendMarked(parent, text, at, found);
    if (parent !== element) element.append(parent);
    at += text.length;
  }
  return element;
}

function lead(className: string, text: string): HTMLElement {
  const span = document.createElement("span");
  span.className = className;
  span.textContent = text;
  return span;
}

function styled(style: TextStyle): HTMLElement {
  const span = document.createElement("span");
  if (style.fg) span.style.color = style.fg;
  if (style.bg) span.style.backgroundColor = style.bg;
  if (style.bold) span.className = "log-bold";
  return span;
}

// Appends `text`, which starts at `offset` of the drawn line, with the parts
// inside the found ranges in marks.
function appendMarked(
  parent: HTMLElement,
  text: string,
  offset: number,
  found: ReadonlyArray<readonly [number, number]>,
): void {
  let at = 0;
  for (const [start, end] of found) {
    const from = Math.max(start - offset, at);
    const to = Math.min(end - offset, text.length);
    if (to <= from) continue;
    if (from > at) parent.append(text.slice(at, from));
    const mark = document.createElement("mark");
    mark.className = "log-match";
    mark.textContent = text.slice(from, to);
    parent.append(mark);
    at = to;
  }
  if (at < text.length) parent.append(text.slice(at));
}
