// The script editor's text: a plain text area with line numbers in a gutter
// that scrolls with it. Tab inserts two spaces instead of moving the focus.
import { useMemo, useRef, type KeyboardEvent } from "react";

export interface CodeAreaProps {
  value: string;
  onChange: (text: string) => void;
}

const INDENT = "  ";

export function CodeArea({ value, onChange }: CodeAreaProps) {
  const gutter = useRef<HTMLDivElement>(null);
  const lineCount = useMemo(() => value.split("\n").length, [value]);
  const numbers = useMemo(() => Array.from({ length: lineCount }, (_, i) => i + 1).join("\n"), [lineCount]);

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key !== "Tab" || event.metaKey || event.ctrlKey || event.altKey) return;
    event.preventDefault();
    const area = event.currentTarget;
    const { selectionStart: start, selectionEnd: end } = area;
    onChange(value.slice(0, start) + INDENT + value.slice(end));
    // After React has written the new value, which puts the caret at the end.
    requestAnimationFrame(() => area.setSelectionRange(start + INDENT.length, start + INDENT.length));
  }

  return (
    <div className="code-area">
      <div ref={gutter} className="code-gutter" aria-hidden="true">
        <pre>{numbers}</pre>
      </div>
      <textarea
        className="code-text"
        aria-label="Script source"
        spellCheck={false}
        autoCapitalize="off"
        autoComplete="off"
        wrap="off"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
        onScroll={(event) => {
          if (gutter.current) gutter.current.scrollTop = event.currentTarget.scrollTop;
        }}
      />
    </div>
  );
}
