// What keeps the page's endless motion (the pulsing live dots) cheap: every
// change of it is a frame to draw, so the dots step together, on the beat
// that also brings the runs' load, and not at all while no one can see them.
import { useEffect } from "react";
import { beatClock } from "../../state/clock";

/**
 * While the window is hidden or another window has the focus, the root
 * element is marked `data-away`, and the dots hold still.
 */
export function markWindowAway(): void {
  const root = document.documentElement;
  const mark = () => root.toggleAttribute("data-away", document.hidden || !document.hasFocus());
  window.addEventListener("focus", mark);
  window.addEventListener("blur", mark);
  document.addEventListener("visibilitychange", mark);
  mark();
}

const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

// The root's `data-pulse-dim` dims every dot with the class `pulse` (see the
// style sheet); each beat turns it on or off, unless the window is away or
// motion is not wanted.
function stepPulses(): void {
  const root = document.documentElement;
  if (root.hasAttribute("data-away") || reducedMotion()) return;
  root.toggleAttribute("data-pulse-dim");
}

let dots = 0;
let stopBeat: (() => void) | undefined;

/** Keeps the beat of the pulsing dots going while the calling component is on screen. */
export function usePulse(): void {
  useEffect(() => {
    dots += 1;
    if (dots === 1) stopBeat = beatClock.subscribe(stepPulses);
    return () => {
      dots -= 1;
      if (dots > 0) return;
      stopBeat?.();
      stopBeat = undefined;
      document.documentElement.removeAttribute("data-pulse-dim");
    };
  }, []);
}
