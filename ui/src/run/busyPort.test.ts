// The port a service step waits on, what is said about its holder, and the
// question's loop over a fake host: a refused stop asks again, and a holder
// the person went on with is not asked about again when the service restarts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LaunchDoor, ShellStep } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";
import { describeBusyPort, waitedPort } from "./busyPort";

const step = (fields: Partial<ShellStep>): ShellStep => ({
  id: "s",
  kind: "shell",
  cmd: "x",
  background: true,
  ...fields,
});

it.each([
  { label: "a port", fields: { waitPort: 5173 }, port: 5173 },
  { label: "a port out of range", fields: { waitPort: 70000 }, port: undefined },
  { label: "port 0", fields: { waitPort: 0 }, port: undefined },
  { label: "a localhost address", fields: { waitUrl: "http://localhost:1420/" }, port: 1420 },
  { label: "a loopback address without a port", fields: { waitUrl: "https://127.0.0.1/health" }, port: 443 },
  { label: "an IPv6 loopback address", fields: { waitUrl: "http://[::1]:8080/" }, port: 8080 },
  { label: "an address on another host", fields: { waitUrl: "http://example.test:5173/" }, port: undefined },
  {
    label: "the address before the port",
    fields: { waitUrl: "http://example.test/", waitPort: 5173 },
    port: undefined,
  },
  { label: "no wait", fields: {}, port: undefined },
])("the port of $label", ({ fields, port }) => {
  expect(waitedPort(step(fields))).toBe(port);
});

it.each([
  {
    label: "a process started yesterday",
    owner: { sameUser: true, pid: 7, name: "python3", startedAtMs: Date.now() - 26 * 3_600_000, procId: null },
    text: "Port 8000 is in use by python3 (pid 7), started yesterday",
    stoppable: { pid: 7, name: "python3" },
  },
  {
    label: "a process whose start is unknown",
    owner: { sameUser: true, pid: 7, name: "python3", startedAtMs: null, procId: null },
    text: "Port 8000 is in use by python3 (pid 7)",
    stoppable: { pid: 7, name: "python3" },
  },
  {
    label: "a process of this user that cannot be seen",
    owner: { sameUser: true, pid: null, name: null, startedAtMs: null, procId: null },
    text: "Port 8000 is in use by a process this app cannot see",
    stoppable: undefined,
  },
])("says who holds the port: $label", ({ owner, text, stoppable }) => {
  expect(describeBusyPort(8000, owner)).toEqual({ port: 8000, text, ...(stoppable ? { stoppable } : {}) });
});

describe("the question's loop", () => {
  let host: FakeHost;
  let engine: Awaited<ReturnType<typeof loadEngine>>;

  async function loadEngine() {
    vi.resetModules();
    host = createFakeHost();
    window.__VEXA_HOST__ = host.bridge;
    const [registry, activate, busy] = await Promise.all([
      import("./registry"),
      import("./activate"),
      import("./busyPort"),
    ]);
    return { ...registry, ...activate, ...busy };
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    engine = await loadEngine();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__VEXA_HOST__;
  });

  const door = (restart?: ShellStep["restart"]): LaunchDoor => ({
    id: "l1",
    projectId: "shop",
    kind: "launch",
    title: "Open shop",
    steps: [step({ cmd: "npm run dev", waitPort: 5173, ...(restart ? { restart } : {}) })],
  });
  const settle = () => vi.advanceTimersByTimeAsync(0);
  const theRun = () => engine.getRegistry().runs[0]!;
  const node = { sameUser: true, pid: 4242, name: "node", startedAtMs: null, procId: null };

  it("asks again after a refused stop, and goes on once the port is free", async () => {
    host.portAnswers.set(5173, true);
    host.portOwners.set(5173, node);
    const release = host.holdStops();
    const done = engine.activateDoor(door(), { id: "shop", title: "Shop" });
    await settle();
    const runId = theRun().id;
    engine.answerBusyPort(runId, 0, "stop");
    await settle();
    expect(theRun().steps[0]!.busyPort).toBeUndefined();
    release("Process 4242 does not listen on port 5173");
    await settle();
    expect(theRun().log.at(-2)!.text).toBe(
      "\u2717 Could not stop node (pid 4242): Process 4242 does not listen on port 5173",
    );
    expect(theRun().steps[0]!.busyPort?.stoppable).toEqual({ pid: 4242, name: "node" });
    engine.answerBusyPort(runId, 0, "stop");
    await done;
    expect(host.stoppedOwners).toEqual([{ port: 5173, pid: 4242 }]);
    expect(theRun().steps[0]!.status).toBe("bg");
  });

  it("has the host check that the process it stops is the one that started when the question said", async () => {
    host.portAnswers.set(5173, true);
    host.portOwners.set(5173, { ...node, startedAtMs: 1_797_000_000_000 });
    const done = engine.activateDoor(door(), { id: "shop", title: "Shop" });
    await settle();
    engine.answerBusyPort(theRun().id, 0, "stop");
    await done;
    expect(host.stoppedOwners).toEqual([{ port: 5173, pid: 4242, startedAtMs: 1_797_000_000_000 }]);
  });

  it("does not ask again about the holder it went on with when the service restarts", async () => {
    host.portAnswers.set(5173, true);
    host.portOwners.set(5173, node);
    const done = engine.activateDoor(door("always"), { id: "shop", title: "Shop" });
    await settle();
    engine.answerBusyPort(theRun().id, 0, "go");
    await done;
    host.exit(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.processes).toHaveLength(2);
    expect(theRun().steps[0]!.busyPort).toBeUndefined();
    // Another holder is asked about.
    host.portOwners.set(5173, { ...node, pid: 5000 });
    host.exit(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(host.processes).toHaveLength(2);
    expect(theRun().steps[0]!.busyPort?.text).toBe("Port 5173 is in use by node (pid 5000)");
  });
});
