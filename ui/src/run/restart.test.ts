import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LaunchDoor, ScriptDoor } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let engine: Awaited<ReturnType<typeof loadEngine>>;

async function loadEngine() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const [registry, runs, activate, restart, store] = await Promise.all([
    import("./registry"),
    import("./runs"),
    import("./activate"),
    import("./restart"),
    import("../doors/store"),
  ]);
  return { ...registry, ...runs, ...activate, ...restart, doorStore: store.doorStore };
}

beforeEach(async () => {
  vi.useFakeTimers();
  engine = await loadEngine();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const statuses = () => engine.getRegistry().runs.map((run) => [run.title, run.status]);

function addScript(fields: Partial<ScriptDoor> = {}): { door: ScriptDoor; project: { id: string; title: string } } {
  const project = engine.doorStore.addProject({ title: "Shop", path: "~/code/shop" });
  const door = engine.doorStore.addDoor({
    projectId: project.id,
    kind: "script",
    title: "Serve",
    file: "~/code/shop/serve.mjs",
    ...fields,
  }) as ScriptDoor;
  return { door, project };
}

describe("restarting a run", () => {
  it("stops a live run, waits for its process to end, then runs the door again", async () => {
    const { door, project } = addScript();
    void engine.activateDoor(door, project);
    await settle();
    const first = engine.getRegistry().runs[0]!;

    const restarted = engine.restartRun(first.id);
    await settle();
    expect(statuses()).toEqual([["Serve", "stopped"]]);
    expect(host.killed).toEqual([host.processes[0]!.procId]);
    // Nothing new starts while the old process is still alive.
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.processes).toHaveLength(1);

    host.exit(null, 0);
    await vi.advanceTimersByTimeAsync(100);
    expect(statuses()).toEqual([
      ["Serve", "running"],
      ["Serve", "stopped"],
    ]);
    expect(host.processes).toHaveLength(2);
    expect(host.processes[1]!.env?.DOOR_PROJECT_ID).toBe(project.id);
    expect(engine.getRegistry().selectedId).toBe(engine.getRegistry().runs[0]!.id);

    host.exit(0, 1);
    await restarted;
    expect(statuses()[0]).toEqual(["Serve", "done"]);
  });

  it("starts the door anyway when the old process outlives the wait", async () => {
    const { door, project } = addScript();
    void engine.activateDoor(door, project);
    await settle();
    void engine.restartRun(engine.getRegistry().runs[0]!.id);
    await vi.advanceTimersByTimeAsync(engine.RESTART_EXIT_WAIT_MS - 100);
    expect(host.processes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(host.processes).toHaveLength(2);
  });

  it("runs an ended run's door at once, as the store holds it now", async () => {
    const { door, project } = addScript();
    void engine.activateDoor(door, project);
    await settle();
    host.exit(3);
    await settle();
    const failed = engine.getRegistry().runs[0]!;
    expect(failed.status).toBe("failed");
    engine.doorStore.updateDoor({ ...door, title: "Serve v2", file: "~/code/shop/v2.mjs" });

    void engine.restartRun(failed.id);
    await settle();
    expect(host.killed).toEqual([]);
    expect(statuses()).toEqual([
      ["Serve v2", "running"],
      ["Serve", "failed"],
    ]);
    expect(host.processes[1]!.env?.DOOR_FILE).toBe("/home/me/code/shop/v2.mjs");
  });

  it("stops an opener's background service before starting it again", async () => {
    const project = engine.doorStore.addProject({ title: "Web" });
    const door = engine.doorStore.addDoor({
      projectId: project.id,
      kind: "launch",
      title: "Dev server",
      steps: [{ id: "s1", kind: "shell", cmd: "npm run dev", background: true }],
    }) as LaunchDoor;
    void engine.activateDoor(door, project);
    await settle();
    const first = engine.getRegistry().runs[0]!;
    expect(first.steps.map((step) => step.status)).toEqual(["bg"]);

    void engine.restartRun(first.id);
    await settle();
    expect(host.killed).toEqual([host.processes[0]!.procId]);
    host.exit(null, 0);
    await vi.advanceTimersByTimeAsync(100);
    expect(statuses()).toEqual([
      ["Dev server", "running"],
      ["Dev server", "stopped"],
    ]);
    expect(host.processes.map((proc) => proc.script)).toEqual(["npm run dev", "npm run dev"]);
  });

  it("starts one new run when restarted twice in a row", async () => {
    const { door, project } = addScript();
    void engine.activateDoor(door, project);
    await settle();
    const runId = engine.getRegistry().runs[0]!.id;
    void engine.restartRun(runId);
    void engine.restartRun(runId);
    await settle();
    host.exit(null, 0);
    await vi.advanceTimersByTimeAsync(100);
    expect(host.processes).toHaveLength(2);
    expect(engine.getRegistry().runs).toHaveLength(2);
  });

  it("does nothing for a run whose door was removed", async () => {
    const { door, project } = addScript();
    void engine.activateDoor(door, project);
    await settle();
    const run = engine.getRegistry().runs[0]!;
    engine.doorStore.removeDoor(door.id);
    expect(engine.restartTarget(run)).toBeUndefined();

    await engine.restartRun(run.id);
    expect(host.killed).toEqual([]);
    expect(statuses()).toEqual([["Serve", "running"]]);
  });
});
