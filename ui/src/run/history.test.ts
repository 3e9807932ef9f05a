import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScriptDoor } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let app: Awaited<ReturnType<typeof start>>;

// One start of the app: fresh modules over the same host and local storage.
async function start() {
  vi.resetModules();
  window.__VEXA_HOST__ = host.bridge;
  const [registry, runs, activate, history] = await Promise.all([
    import("./registry"),
    import("./runs"),
    import("./activate"),
    import("./history"),
  ]);
  await history.showLastShownRun();
  history.trackRuns();
  return { ...registry, ...runs, ...activate, ...history };
}

const door = (id = "d1"): ScriptDoor => ({
  id,
  projectId: "shop",
  kind: "script",
  title: "Deploy",
  file: "~/x/run.mjs",
});
const project = { id: "shop", title: "Shop", path: "~/code/shop" };
const settle = () => vi.advanceTimersByTimeAsync(0);

async function runOnce(doorId = "d1", code = 0, lines: string[] = []) {
  const done = app.activateDoor(door(doorId), project);
  await settle();
  const { procId } = host.processes[host.processes.length - 1]!;
  for (const line of lines) host.emit("door://log", { procId, stream: "stdout", line });
  host.exit(code);
  await done;
  await settle();
}

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  host = createFakeHost();
  app = await start();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
});

describe("run history", () => {
  it("after a restart shows the run shown before, with its steps and the end of its log from disk", async () => {
    await runOnce("d1", 3, ["first", "second"]);
    const before = app.getRegistry().runs[0]!;
    expect(before.status).toBe("failed");

    app = await start();
    const after = app.getRegistry();
    expect(after.selectedId).toBe(before.id);
    expect(after.runs[0]).toMatchObject({ id: before.id, status: "failed", steps: before.steps, attempts: 1 });
    expect(after.runs[0]!.log.map((line) => [line.kind, line.text])).toEqual([
      ["cmd", "$ node ~/x/run.mjs"],
      ["out", "first"],
      ["out", "second"],
      ["err", "\u2717 exit 3"],
    ]);
  });

  it("lists earlier runs per door, a run cut off by a quit as stopped, and chooses one from disk", async () => {
    await runOnce("d1", 0, ["old"]);
    const oldId = app.getRegistry().runs[0]!.id;
    const running = app.activateDoor(door("d2"), project);
    await settle();
    void running;

    app = await start();
    const history = app.runHistory.getState();
    expect(app.pastRunsOfDoor(history, "d1").map((run) => run.id)).toEqual([oldId]);
    expect(app.pastRunsOfDoor(history, "d2")[0]!.status).toBe("stopped");

    await app.showPastRun(oldId);
    expect(app.getRegistry().selectedId).toBe(oldId);
    expect(app.getRun(oldId)!.log.map((line) => line.text)).toContain("old");
  });

  it("keeps the last 20 runs of a door and removes the files of older ones", async () => {
    for (let n = 0; n < 21; n++) {
      vi.advanceTimersByTime(1000);
      await runOnce("d1");
    }
    const runs = app.pastRunsOfDoor(app.runHistory.getState(), "d1");
    expect(runs).toHaveLength(20);
    const all = [...host.runLogs.keys()];
    expect(all).toHaveLength(20);
    expect(new Set(all)).toEqual(new Set(runs.map((run) => run.id)));
  });

  it("clears one door's finished runs with their files, and never a running run", async () => {
    await runOnce("d1");
    await runOnce("d2");
    void app.activateDoor(door("d1"), project);
    await settle();
    const runningId = app.getRegistry().runs[0]!.id;

    await app.clearHistory("d1");
    const left = app.runHistory.getState().runs;
    expect(left.map((run) => [run.doorId, run.status])).toEqual([
      ["d1", "running"],
      ["d2", "done"],
    ]);
    expect(host.runLogs.has(runningId)).toBe(true);
    expect(host.runLogs.size).toBe(2);
  });

  it.each([
    { label: "a success", code: 0 },
    { label: "a failure", code: 3 },
  ])("gives $label the same length in its step and in its record, however long each change takes", async ({ code }) => {
    // Every change of the registry takes the page 36 ms.
    app.runRegistry.subscribe(() => vi.setSystemTime(Date.now() + 36));
    await runOnce("d1", code);
    const [step] = app.getRegistry().runs[0]!.steps;
    const [past] = app.runHistory.getState().runs;
    expect(past!.endedAt! - past!.startedAt).toBe(step!.ms);
  });
});
