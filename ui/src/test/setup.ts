// jsdom lays nothing out, so nothing in it ever changes size: an observer of
// sizes has nothing to report.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
