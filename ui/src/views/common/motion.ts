// What keeps the page's endless animations (the pulsing live dots) cheap:
// every change of them is a frame to draw, so they change together, and not
// at all while no one can see them.

/**
 * While the window is hidden or another window has the focus, the root
 * element is marked `data-away`, and the style sheet holds its endless
 * animations there.
 */
export function markWindowAway(): void {
  const root = document.documentElement;
  const mark = () => root.toggleAttribute("data-away", document.hidden || !document.hasFocus());
  window.addEventListener("focus", mark);
  window.addEventListener("blur", mark);
  document.addEventListener("visibilitychange", mark);
  mark();
}

/**
 * Every pulsing dot steps in the same frame: each pulse starts at the origin
 * of the document's timeline, whenever its dot appeared.
 */
export function keepPulsesInStep(): void {
  document.addEventListener("animationstart", (event) => {
    if (event.animationName !== "vexa-pulse" || !(event.target instanceof Element)) return;
    for (const animation of event.target.getAnimations()) {
      if ((animation as CSSAnimation).animationName === "vexa-pulse") animation.startTime = 0;
    }
  });
}
