import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogLine, Run } from "../../run/registry";
import { GROWN_SEARCH_MS, SEARCH_DEBOUNCE_MS } from "./logSearch";
import { createFakeHost, type FakeHost } from "../../test/fakeHost";

// Each test loads the panel's modules afresh, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

// jsdom lays nothing out: every log box is 400 px high; the live view's
// content is taller than that, the windowed view's as tall as its space.
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("log-view") ? 400 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLElement) {
    if (!this.classList.contains("log-view")) return 0;
    const space = this.querySelector<HTMLElement>(".log-window-space");
    return space ? parseFloat(space.style.height) : 20_000;
  });
});
afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const TOTAL = 5000;
const MEMORY = 800;
const fileText = (index: number) => `line ${index + 1}`;

function run(status: Run["status"] = "done"): Run {
  const log: LogLine[] = Array.from({ length: MEMORY }, (_, i) => ({
    id: i,
    time: 0,
    text: fileText(TOTAL - MEMORY + i),
    kind: "out",
  }));
  return {
    id: "r1",
    doorId: "d1",
    title: "Count",
    subtitle: "",
    status,
    steps: [],
    log,
    startedAt: 0,
    attempt: 1,
    attempts: 1,
  };
}

async function mount(options: { desktop?: boolean; status?: Run["status"]; dropped?: number } = {}) {
  vi.resetModules();
  let host: FakeHost | undefined;
  if (options.desktop !== false) {
    host = createFakeHost();
    host.runLogs.set(
      "r1",
      Array.from({ length: TOTAL }, (_, i) => [0, "stdout", fileText(i)]),
    );
    if (options.dropped !== undefined) host.droppedLines.set("r1", options.dropped);
    window.__VEXA_HOST__ = host.bridge;
  }
  const { RunLog } = await import("./RunLog");
  const view = render(<RunLog run={run(options.status)} />);
  await settle();
  return { host, view, RunLog };
}

// Lets the host's answers arrive and the views draw.
async function settle() {
  for (let i = 0; i < 3; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => vi.advanceTimersToNextFrame());
  }
}

// Typing and keys as events: the search waits for typing to pause on fake timers.
const click = async (element: HTMLElement) => {
  fireEvent.click(element);
  await settle();
};
const type = async (element: HTMLElement, value: string) => {
  fireEvent.change(element, { target: { value } });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
  });
  await settle();
};
const press = async (key: string, shiftKey = false) => {
  fireEvent.keyDown(document.activeElement!, { key, shiftKey });
  await settle();
};
const field = () => screen.getByRole("textbox", { name: "Search the log" });
// The log that shows (the others lie hidden under it).
const shownLog = () => {
  const layers = [...document.querySelectorAll(".run-log-layer:not([data-covered])")];
  return within(layers.at(-1) as HTMLElement).getByRole("log");
};
const rows = () => [...shownLog().querySelectorAll(".log-line")].map((row) => row.textContent);
const reads = (host: FakeHost) =>
  vi
    .mocked(host.bridge.invoke)
    .mock.calls.filter(([command]) => command === "read_run_log")
    .map(([, args]) => args as { from: number; count: number });
const scroll = async (box: HTMLElement, top: number) => {
  box.scrollTop = top;
  fireEvent.scroll(box);
  await settle();
};

describe("a finished run whose file holds more lines than memory", () => {
  it("shows the whole file, asking the host only for the window in sight", async () => {
    const { host } = await mount();
    const box = shownLog();
    expect(box.classList.contains("log-window")).toBe(true);
    expect(rows().at(-1)).toBe("line 5000");
    // How many lines there are, then the page that holds the end.
    expect(reads(host!)).toEqual([
      { runId: "r1", from: 0, count: 0 },
      { runId: "r1", from: 4864, count: 256 },
    ]);

    await scroll(box, 0);
    expect(rows()[0]).toBe("line 1");
    expect(reads(host!).slice(2)).toEqual([{ runId: "r1", from: 0, count: 256 }]);
  });

  it.each([
    {
      label: "a file that is gone",
      breakIt: (host: FakeHost) => host.runLogs.delete("r1"),
      note: "The log file is gone: only the lines kept in memory are shown.",
    },
    {
      label: "a file that cannot be read",
      breakIt: (host: FakeHost) => host.failures.set("read_run_log", "Could not read r1.log: Permission denied"),
      note: "Could not read r1.log: Permission denied. Only the lines kept in memory are shown.",
    },
  ])("says so for $label and shows the lines in memory", async ({ breakIt, note }) => {
    const { host } = await mount();
    breakIt(host!);
    await scroll(shownLog(), 0);
    expect(screen.getByRole("status").textContent).toBe(note);
    expect(shownLog().classList.contains("log-window")).toBe(false);
    expect(rows()[0]).toBe("line 4201");
  });

  it("says how many of its first lines were dropped to keep the budget", async () => {
    await mount({ dropped: 1_234_567 });
    expect(screen.getByRole("status").textContent).toBe(
      "The first 1,234,567 lines were dropped to keep run logs within 500 MB.",
    );
    await scroll(shownLog(), 0);
    expect(rows()[0]).toBe("line 1");
  });
});

describe("searching", () => {
  it("finds lines that left memory long ago, steps through them, filters, and closes back to where the log was", async () => {
    const { host } = await mount();
    const fileView = shownLog();
    await click(screen.getByRole("button", { name: "Search" }));
    expect(document.activeElement).toBe(field());
    await type(field(), "LINE 420");
    expect(vi.mocked(host!.bridge.invoke).mock.calls.filter(([command]) => command === "search_run_log")).toEqual([
      ["search_run_log", { runId: "r1", query: "LINE 420", regex: false, caseSensitive: false }],
    ]);
    const current = () => [
      screen.getByRole("search").querySelector(".log-search-count")!.textContent,
      shownLog().querySelector(".log-current")?.textContent,
    ];
    expect(current()).toEqual(["1 of 11", "line 420"]);
    expect(shownLog().querySelector(".log-current mark")?.textContent).toBe("line 420");

    await press("Enter");
    expect(current()).toEqual(["2 of 11", "line 4200"]);
    await press("Enter", true);
    await click(screen.getByRole("button", { name: "Previous match" }));
    expect(current()).toEqual(["11 of 11", "line 4209"]);

    await click(screen.getByRole("checkbox", { name: "Filter" }));
    // Lines that do not follow each other are parted by a "⋯" row.
    expect(rows().slice(0, 3)).toEqual(["420line 420", "\u22ef", "4200line 4200"]);
    await type(screen.getByRole("spinbutton", { name: "Context" }), "1");
    expect(rows().slice(0, 5)).toEqual(["419line 419", "420line 420", "421line 421", "\u22ef", "4199line 4199"]);

    field().focus();
    await press("Escape");
    expect(screen.queryByRole("search")).toBeNull();
    expect(shownLog()).toBe(fileView);
    expect(document.activeElement).toBe(fileView);
    expect(rows().at(-1)).toBe("line 5000");
  });

  it("keeps each match on its line when the file's first lines are dropped after the search", async () => {
    const { host } = await mount();
    await click(screen.getByRole("button", { name: "Search" }));
    await type(field(), "LINE 420");
    const current = () => [
      screen.getByRole("search").querySelector(".log-search-count")!.textContent,
      shownLog().querySelector(".log-current")?.textContent,
    ];
    expect(current()).toEqual(["1 of 11", "line 420"]);
    // The budget drops the oldest 100 lines: a read now counts from line 101.
    host!.runLogs.set("r1", host!.runLogs.get("r1")!.slice(100));
    host!.droppedLines.set("r1", 100);
    await press("Enter");
    await settle();
    expect(current()).toEqual(["2 of 11", "line 4200"]);
    await press("Enter", true);
    expect(current()).toEqual(["1 of 11", "line 420"]);
  });

  it("says why a regular expression is invalid", async () => {
    await mount();
    await click(screen.getByRole("button", { name: "Search" }));
    await click(screen.getByRole("checkbox", { name: "Regular expression" }));
    await type(field(), "line (");
    expect(screen.getByRole("alert").textContent).toMatch(/^Invalid regular expression: /);
  });

  it("in the browser preview searches the lines in memory", async () => {
    await mount({ desktop: false });
    await click(screen.getByRole("button", { name: "Search" }));
    await type(field(), "line 4201");
    expect(screen.getByText("1 of 1")).toBeTruthy();
    expect(shownLog().querySelector(".log-current")?.textContent).toBe("line 4201");
    await type(field(), "line 42010");
    expect(screen.getByText("No matches")).toBeTruthy();
  });
});

it("a running run's search shows the lines in memory until its file has been read, never an empty log", async () => {
  await mount({ status: "running" });
  fireEvent.click(screen.getByRole("button", { name: "Search" }));
  expect(rows().at(-1)).toBe("line 5000");
  await settle();
  expect(rows().at(-1)).toBe("line 5000");
});

it("a running run's search finds the lines that come after it was made", async () => {
  const { host, view, RunLog } = await mount({ status: "running" });
  await click(screen.getByRole("button", { name: "Search" }));
  await type(field(), "line 5001");
  expect(screen.getByText("No matches")).toBeTruthy();

  host!.runLogs.get("r1")!.push([0, "stdout", "line 5001"]);
  const grown = run("running");
  grown.log = [...grown.log, { id: MEMORY, time: 0, text: "line 5001", kind: "out" }];
  view.rerender(<RunLog run={grown} />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(GROWN_SEARCH_MS);
  });
  await settle();
  expect(screen.getByText("1 of 1")).toBeTruthy();
});

it("a running run reads back into its file from the top of memory, and follows live output again at the file's end", async () => {
  await mount({ status: "running" });
  const live = shownLog();
  expect(live.classList.contains("log-window")).toBe(false);
  fireEvent.wheel(live, { deltaY: -100 });
  await scroll(live, 0);
  const file = shownLog();
  expect(file.classList.contains("log-window")).toBe(true);
  expect(rows()[0]).toBe("line 4201");
  await scroll(file, 1_000_000);
  expect(shownLog().classList.contains("log-window")).toBe(false);
});
