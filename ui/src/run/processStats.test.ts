// Ports and load of running runs, read from the (fake) host while watched.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { LaunchDoor } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let engine: Awaited<ReturnType<typeof loadEngine>>;

async function loadEngine() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const [registry, runs, activate, stats] = await Promise.all([
    import("./registry"),
    import("./runs"),
    import("./activate"),
    import("./processStats"),
  ]);
  return { ...registry, ...runs, ...activate, ...stats };
}

beforeEach(async () => {
  vi.useFakeTimers();
  engine = await loadEngine();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
});

const door: LaunchDoor = {
  id: "l1",
  projectId: "shop",
  kind: "launch",
  title: "Open shop",
  steps: [
    { id: "a", kind: "shell", cmd: "npm run dev", background: true },
    { id: "b", kind: "shell", cmd: "npm run api", background: true },
  ],
};
const MB = 1024 * 1024;
const statsCalls = () => vi.mocked(host.bridge.invoke).mock.calls.filter(([name]) => name === "process_stats").length;

it("sums a run's processes: every port once and in order, CPU as a share of a core between two readings", async () => {
  void engine.activateDoor(door, { id: "shop", title: "Shop" });
  await vi.advanceTimersByTimeAsync(0);
  const [dev, api] = host.processes.map((p) => p.procId);
  const runId = engine.getRegistry().runs[0]!.id;
  host.processStats = {
    [dev!]: { ports: [5173, 24678], cpuMs: 1000, rssBytes: 100 * MB },
    [api!]: { ports: [3000, 5173], cpuMs: 200, rssBytes: 20 * MB },
    stranger: { ports: [80], cpuMs: 9, rssBytes: 9 },
  };
  const stop = engine.watchRunLoads();
  await vi.advanceTimersByTimeAsync(0);
  expect(engine.runLoads.getState().get(runId)).toEqual({
    ports: [3000, 5173, 24678],
    cpuPercent: null,
    rssBytes: 120 * MB,
  });
  host.processStats = {
    [dev!]: { ports: [5173], cpuMs: 1500, rssBytes: 100 * MB },
    [api!]: { ports: [3000], cpuMs: 300, rssBytes: 20 * MB },
  };
  // Read on the next beat, shown on the one after it.
  await vi.advanceTimersByTimeAsync(2000);
  expect(statsCalls()).toBe(2);
  expect(engine.runLoads.getState().get(runId)).toMatchObject({ cpuPercent: null });
  await vi.advanceTimersByTimeAsync(2000);
  expect(engine.runLoads.getState().get(runId)).toMatchObject({ ports: [3000, 5173], cpuPercent: 30 });
  expect(statsCalls()).toBe(3);

  // A run's first load is shown as soon as it is read.
  void engine.activateDoor({ ...door, id: "l2", title: "Open blog" }, { id: "shop", title: "Shop" });
  await vi.advanceTimersByTimeAsync(0);
  const newRunId = engine.getRegistry().runs[0]!.id;
  const [newDev] = host.processes.slice(2).map((p) => p.procId);
  host.processStats = { ...host.processStats, [newDev!]: { ports: [8080], cpuMs: 0, rssBytes: MB } };
  await vi.advanceTimersByTimeAsync(2000);
  expect(engine.runLoads.getState().get(newRunId)).toMatchObject({ ports: [8080] });

  // Only while watched.
  stop();
  const calls = statsCalls();
  await vi.advanceTimersByTimeAsync(10_000);
  expect(statsCalls()).toBe(calls);

  // A run that ended has no load.
  host.processes.forEach((_, index) => host.exit(0, index));
  await engine.readRunLoads();
  expect(engine.runLoads.getState().size).toBe(0);
});

it("keeps one request in flight: a slow host is not asked again until it answers", async () => {
  let answer!: (stats: unknown) => void;
  vi.mocked(host.bridge.invoke).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
  const stop = engine.watchRunLoads();
  await vi.advanceTimersByTimeAsync(10_000);
  expect(statsCalls()).toBe(1);
  stop();
  const watchAgain = engine.watchRunLoads();
  await vi.advanceTimersByTimeAsync(10_000);
  expect(statsCalls()).toBe(1);
  answer({});
  await vi.advanceTimersByTimeAsync(2000);
  expect(statsCalls()).toBe(2);
  watchAgain();
});
