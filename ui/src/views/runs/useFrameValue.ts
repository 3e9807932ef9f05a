// A value as of the last animation frame: however often it changes, the
// component draws it at most once per frame, always with the latest value.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

export function useFrameValue<T>(value: T): T {
  const [drawn, setDrawn] = useState(value);
  const latest = useRef(value);
  const frame = useRef(0);
  useEffect(() => {
    latest.current = value;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      // Drawn inside this frame, before it is painted.
      flushSync(() => setDrawn(latest.current));
    });
  }, [value]);
  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    },
    [],
  );
  return drawn;
}
