// While the window is hidden or another window has the focus, nothing on the
// page needs to move: the root element is marked `data-away`, and the style
// sheet holds its endless animations there.
export function markWindowAway(): void {
  const root = document.documentElement;
  const mark = () => root.toggleAttribute("data-away", document.hidden || !document.hasFocus());
  window.addEventListener("focus", mark);
  window.addEventListener("blur", mark);
  document.addEventListener("visibilitychange", mark);
  mark();
}
