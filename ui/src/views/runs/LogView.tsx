// A run's log as a terminal would draw it: one block per line, coloured by
// kind, with the colours and bold of the escape sequences in its text. The
// lines are drawn at most once per animation frame, and a line is worked out
// only when it first appears (rows are kept by line id). While the view is
// scrolled to within 24 px of its end, new output keeps it at the end.
import { memo, useLayoutEffect, useRef, type CSSProperties } from "react";
import type { LogLine } from "../../run/registry";
import { terminalLine, type Segment } from "./terminalLine";
import { useFrameValue } from "./useFrameValue";

const STICK_DISTANCE_PX = 24;

export interface LogViewProps {
  lines: readonly LogLine[];
  emptyText?: string;
  /** The height of the box (a CSS length, or pixels); without it the view takes the room it is given. */
  height?: number | string;
}

export function LogView({ lines, emptyText = "No output yet.", height }: LogViewProps) {
  const drawn = useFrameValue(lines);
  const box = useRef<HTMLDivElement>(null);
  const stick = useRef(true);

  useLayoutEffect(() => {
    const element = box.current;
    if (element && stick.current) element.scrollTop = element.scrollHeight;
  }, [drawn]);

  const onScroll = () => {
    const element = box.current;
    if (!element) return;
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
      {drawn.length === 0 ? <div className="log-empty">{emptyText}</div> : <LogLines lines={drawn} />}
    </div>
  );
}

const LogLines = memo(function LogLines({ lines }: { lines: readonly LogLine[] }) {
  return lines.map((line) => <LogRow key={line.id} text={line.text} kind={line.kind} />);
});

const LogRow = memo(function LogRow({ text, kind }: Pick<LogLine, "text" | "kind">) {
  const segments = terminalLine(text);
  return (
    <div className="log-line" data-kind={kind}>
      {segments.length === 0 || (segments.length === 1 && segments[0]!.text === "") ? " " : segments.map(drawSegment)}
    </div>
  );
});

function drawSegment({ text, style }: Segment, index: number) {
  if (!style) return text;
  const css: CSSProperties = { color: style.fg, backgroundColor: style.bg };
  return (
    <span key={index} className={style.bold ? "log-bold" : undefined} style={css}>
      {text}
    </span>
  );
}
