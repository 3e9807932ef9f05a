import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScriptDoor } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let engine: Awaited<ReturnType<typeof loadEngine>>;
let focused = false;

async function loadEngine(desktop = true) {
  vi.resetModules();
  host = createFakeHost();
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  else delete window.__VEXA_HOST__;
  const [registry, activate, notifications, settings, store] = await Promise.all([
    import("./registry"),
    import("./activate"),
    import("./notifications"),
    import("../state/notificationSettings"),
    import("../doors/store"),
  ]);
  notifications.watchRunEnds();
  return { ...registry, ...activate, ...notifications, ...settings, doorStore: store.doorStore };
}

beforeEach(async () => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
  focused = false;
  localStorage.clear();
  window.location.hash = "";
  engine = await loadEngine();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__VEXA_HOST__;
});

const settle = () => vi.advanceTimersByTimeAsync(0);

function addDoor(fields: Partial<ScriptDoor> = {}) {
  const project = engine.doorStore.addProject({ title: "Shop Front" });
  const door = engine.doorStore.addDoor({
    projectId: project.id,
    kind: "script",
    title: "Build",
    file: "~/build.mjs",
    ...fields,
  }) as ScriptDoor;
  return { door, project };
}

/** Runs the door once: each attempt lasts `ms` and exits with `code`. */
async function runDoor(code: number, ms = 1000, fields: Partial<ScriptDoor> = {}) {
  const { door, project } = addDoor(fields);
  const done = engine.activateDoor(door, project);
  for (let attempt = 0; attempt < 1 + (fields.retry?.count ?? 0); attempt++) {
    await settle();
    await vi.advanceTimersByTimeAsync(ms);
    host.exit(code);
  }
  await done;
  return engine.getRegistry().runs[0]!;
}

describe("which run ends are told about", () => {
  it.each([
    {
      label: "a failure after retries, in the background",
      code: 3,
      ms: 1000,
      retry: { count: 1, delay: "0" },
      texts: ["\u2717 Shop Front / Build failed after 2 attempts: exit 3"],
    },
    { label: "a failure with one attempt", code: 1, ms: 10, texts: ["\u2717 Shop Front / Build failed: exit 1"] },
    { label: "a success of 30 s", code: 0, ms: 30_000, texts: ["\u2713 Shop Front / Build finished in 30.0s"] },
    { label: "a shorter success", code: 0, ms: 29_000, texts: [] },
    { label: "a failure while the window has the focus", code: 3, ms: 60_000, focus: true, texts: [] },
    { label: "a long success while the window has the focus", code: 0, ms: 60_000, focus: true, texts: [] },
  ])("$label", async ({ code, ms, retry, focus, texts }) => {
    focused = focus ?? false;
    await runDoor(code, ms, retry ? { retry } : {});
    await settle();
    expect(host.notified).toEqual(texts);
  });

  it.each([
    {
      label: "its last error line, without terminal colours",
      lines: [
        ["stdout", "deploying"],
        ["stderr", "\x1b[31mError: preview deploy failed: 502 from upstream\x1b[0m"],
        ["stdout", "   "],
      ],
      line: "Error: preview deploy failed: 502 from upstream",
    },
    {
      label: "its last output line without an error line",
      lines: [
        ["stdout", "step 1"],
        ["stdout", "step 2"],
      ],
      line: "step 2",
    },
  ])("a failure carries the line the child failed with: $label", async ({ lines, line }) => {
    const { door, project } = addDoor();
    const done = engine.activateDoor(door, project);
    await settle();
    const { procId } = host.processes[0]!;
    for (const [stream, text] of lines) host.emit("door://log", { procId, stream, line: text });
    host.exit(3);
    await done;
    await settle();
    expect(host.notified).toEqual([`\u2717 Shop Front / Build failed: exit 3\n${line}`]);
  });

  it("says nothing about a stopped run, however long", async () => {
    const { door, project } = addDoor();
    void engine.activateDoor(door, project);
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    const { stopRun } = await import("./runs");
    await stopRun(engine.getRegistry().runs[0]!.id);
    host.exit(null);
    await settle();
    expect(host.notified).toEqual([]);
  });

  it.each([
    { kind: "failed", code: 3, other: "finished", otherCode: 0 },
    { kind: "finished", code: 0, other: "failed", otherCode: 3 },
  ] as const)("turning off the $kind notification keeps the other", async ({ kind, code, other, otherCode }) => {
    engine.setNotificationSetting(kind, false);
    await runDoor(code, 40_000);
    await runDoor(otherCode, 40_000);
    await settle();
    expect(host.notified).toHaveLength(1);
    expect(host.notified[0]).toMatch(other === "failed" ? /^\u2717/ : /^\u2713/);
    expect(JSON.parse(localStorage.getItem("vexa-home:notifications")!)).toEqual({
      failed: kind !== "failed",
      finished: kind !== "finished",
    });
    // The choice holds after a restart of the page.
    engine = await loadEngine();
    expect(engine.notificationSettings.getState()[kind]).toBe(false);
  });
});

describe("a click and a missing service", () => {
  it("a click shows the run on its project's page", async () => {
    let click = (_clicked: boolean) => undefined as void;
    host.notifyAnswer = new Promise<boolean>((answer) => (click = answer));
    const run = await runDoor(3);
    engine.selectRun("another");
    click(true);
    await settle();
    expect(window.location.hash).toBe("#/p/shop-front");
    expect(engine.getRegistry().selectedId).toBe(run.id);
  });

  it("a notification that closes unclicked changes nothing", async () => {
    await runDoor(3);
    engine.selectRun("another");
    await settle();
    expect(window.location.hash).toBe("");
    expect(engine.getRegistry().selectedId).toBe("another");
  });

  it("without a notification service the run ends as ever, and nothing is said", async () => {
    host.notifyAnswer = { failure: "No notification service: the name is not owned" };
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const run = await runDoor(3);
    await settle();
    process.off("unhandledRejection", unhandled);
    expect(run.status).toBe("failed");
    expect(host.bridge.notify).toHaveBeenCalledTimes(1);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("in the browser preview nothing is watched", async () => {
    engine = await loadEngine(false);
    const { addRun, finishRun } = engine;
    addRun({
      id: "r",
      doorId: "d",
      title: "Build",
      subtitle: "",
      status: "running",
      steps: [],
      log: [],
      startedAt: 0,
      attempt: 1,
      attempts: 1,
    });
    finishRun("r", "failed", "exit 1");
    await settle();
    expect(host.bridge.notify).not.toHaveBeenCalled();
  });
});
