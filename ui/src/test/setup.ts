// jsdom lays nothing out, so nothing in it ever changes size: an observer of
// sizes has nothing to report.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

// Nor does anything in it scroll (suites that run without a DOM have no Element).
if (typeof Element !== "undefined") Element.prototype.scrollTo ??= function scrollTo() {};
