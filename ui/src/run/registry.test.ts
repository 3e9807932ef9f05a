import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeHost, type FakeHost } from "../test/fakeHost";
import type { Run } from "./registry";

type Registry = typeof import("./registry");
let reg: Registry;
let host: FakeHost;

beforeEach(async () => {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  reg = await import("./registry");
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const run = (id: string, status: Run["status"] = "running", doorId = `door-${id}`): Run => ({
  id,
  doorId,
  title: id,
  subtitle: "",
  status,
  steps: [],
  log: [],
  startedAt: 0,
  attempt: 1,
  attempts: 1,
});

describe("the run list", () => {
  it("keeps 20 runs: the new one first, the oldest finished one dropped", () => {
    for (let i = 0; i < 20; i++) reg.addRun(run(`f${i}`, "done"));
    reg.addRun(run("new"));
    const ids = reg.getRegistry().runs.map((r) => r.id);
    expect(ids).toHaveLength(20);
    expect(ids[0]).toBe("new");
    expect(ids).not.toContain("f0");
    expect(reg.getRegistry().selectedId).toBe("new");
  });

  it("never drops a running run, and puts running runs before finished ones", () => {
    reg.addRun(run("finished", "done"));
    for (let i = 0; i < 25; i++) reg.addRun(run(`r${i}`));
    reg.addRun(run("new"));
    const runs = reg.getRegistry().runs;
    expect(runs).toHaveLength(26);
    expect(runs.every((r) => r.status === "running")).toBe(true);
    expect(runs.map((r) => r.id).slice(0, 3)).toEqual(["new", "r24", "r23"]);
  });

  it("clears finished runs and selects the first running one, or none", () => {
    reg.addRun(run("a", "done"));
    reg.addRun(run("b"));
    reg.addRun(run("c"));
    const seen = vi.fn();
    reg.runRegistry.subscribe(seen);
    reg.selectRun("a");
    expect(seen).toHaveBeenCalledTimes(1);
    expect(reg.getRegistry().selectedId).toBe("a");
    reg.clearFinishedRuns();
    expect(reg.getRegistry()).toEqual({
      runs: [expect.objectContaining({ id: "c" }), expect.objectContaining({ id: "b" })],
      selectedId: "c",
    });
    reg.finishRun("b", "done");
    reg.finishRun("c", "failed");
    reg.clearFinishedRuns();
    expect(reg.getRegistry()).toEqual({ runs: [], selectedId: null });
  });

  it("keeps a run's first end, stamps end minus start on steps that have a start, and leaves other runs' identity", () => {
    vi.useFakeTimers({ now: 10_000 });
    reg.addRun({
      ...run("a"),
      steps: [
        { label: "x", status: "run", startedAt: 9_960 },
        { label: "y", status: "run", startedAt: 9_990 },
        { label: "z", status: "wait" },
      ],
    });
    reg.addRun(run("b"));
    const b = reg.getRun("b");
    reg.updateStep("a", 0, { status: "done" });
    reg.updateStep("a", 1, { status: "fail" });
    reg.updateStep("a", 2, { status: "fail" });
    vi.useRealTimers();
    expect(reg.getRun("a")!.steps.map((step) => step.ms)).toEqual([40, 10, undefined]);
    reg.finishRun("a", "failed");
    const first = reg.getRun("a")!;
    reg.finishRun("a", "done");
    expect(reg.getRun("a")).toBe(first);
    expect(first.status).toBe("failed");
    expect(reg.getRun("b")).toBe(b);
  });
});

describe("the run log", () => {
  it("keeps the last 800 lines with the ids they were given, from one counter for all runs", () => {
    reg.addRun(run("a"));
    reg.addRun(run("b"));
    reg.appendLog("b", "first of b", "info");
    for (let i = 1; i <= 1000; i++) reg.appendLog("a", `line ${i}`, "out");
    const log = reg.getRun("a")!.log;
    expect(log).toHaveLength(800);
    const time = expect.any(Number) as number;
    expect(log[0]).toEqual({ id: 201, time, text: "line 201", kind: "out" });
    expect(log.at(-1)).toEqual({ id: 1000, time, text: "line 1000", kind: "out" });
    expect(reg.getRun("b")!.log).toEqual([{ id: 0, time, text: "first of b", kind: "info" }]);
  });

  it("files host output under the run of its process, marking stderr lines by their first character", async () => {
    await reg.wireRunEvents();
    reg.addRun(run("a"));
    reg.procRuns.set("p1", "a");
    const lines: Array<[string, string]> = [
      ["stdout", "\u2713 out stays out"],
      ["stderr", "\u2713 done"],
      ["stderr", "\u2026 installing"],
      ["stderr", "boom"],
      ["stderr", "..."],
    ];
    for (const [stream, line] of lines) host.emit("door://log", { procId: "p1", stream, line });
    host.emit("door://log", { procId: "unknown", stream: "stdout", line: "dropped" });
    expect(reg.getRun("a")!.log.map((l) => [l.kind, l.text])).toEqual([
      ["out", "\u2713 out stays out"],
      ["ok", "\u2713 done"],
      ["info", "\u2026 installing"],
      ["err", "boom"],
      ["err", "..."],
    ]);
  });

  it("publishes arriving lines by a timer, as one change after a quiet spell and at most every 50 ms after that, in order, before anything that follows", async () => {
    await reg.wireRunEvents();
    reg.addRun(run("a"));
    reg.procRuns.set("p1", "a");
    const changes = vi.fn();
    reg.runRegistry.subscribe(changes);
    vi.useFakeTimers();
    // No frame is asked for: one is drawn even when nothing shows the lines.
    const frames = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frames);
    try {
      for (let i = 0; i < 100; i++) host.emit("door://log", { procId: "p1", stream: "stdout", line: `0.${i}` });
      expect(changes).not.toHaveBeenCalled();
      vi.advanceTimersByTime(0);
      expect(changes).toHaveBeenCalledTimes(1);
      expect(reg.getRun("a")!.log.map((l) => l.text)).toEqual(Array.from({ length: 100 }, (_, i) => `0.${i}`));

      // A flood keeps only the last lines waiting, as many as the log keeps,
      // and is published once 50 ms have passed since the last lines were.
      for (let i = 0; i < 5000; i++) host.emit("door://log", { procId: "p1", stream: "stdout", line: String(i) });
      vi.advanceTimersByTime(49);
      expect(changes).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(1);
      expect(changes).toHaveBeenCalledTimes(2);
      const flood = reg.getRun("a")!.log;
      expect(flood.map((l) => l.text)).toEqual(
        Array.from({ length: reg.MAX_LOG_LINES }, (_, i) => String(5000 - reg.MAX_LOG_LINES + i)),
      );
      expect(frames).not.toHaveBeenCalled();

      // A hidden window's lines wait for its next frame.
      vi.spyOn(Document.prototype, "hidden", "get").mockReturnValue(true);
      vi.advanceTimersByTime(1000);
      host.emit("door://log", { procId: "p1", stream: "stdout", line: "while hidden" });
      vi.advanceTimersByTime(1000);
      expect(changes).toHaveBeenCalledTimes(2);
      expect(frames).toHaveBeenCalledTimes(1);
      frames.mock.calls[0]![0](0);
      expect(changes).toHaveBeenCalledTimes(3);

      // Reading or changing the registry takes waiting lines in first.
      host.emit("door://log", { procId: "p1", stream: "stdout", line: "last output" });
      reg.appendLog("a", "\u2713 exit 0", "ok");
      const log = reg.getRun("a")!.log;
      expect(log.slice(-3).map((l) => l.text)).toEqual(["while hidden", "last output", "\u2713 exit 0"]);
      expect(log.every((l, i) => i === 0 || l.id > log[i - 1]!.id)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("latestRunOfDoor", () => {
  it("gives the first run of the door asked for", () => {
    const runs = [run("new", "running", "d1"), run("b", "done", "d2"), run("old", "done", "d1")];
    expect(reg.latestRunOfDoor(runs, "d2")).toBe(runs[1]);
    expect(reg.latestRunOfDoor(runs, "d1")).toBe(runs[0]);
    expect(reg.latestRunOfDoor(runs, "d3")).toBeUndefined();
  });
});

describe("subscribing to the host's events", () => {
  it("tries a failed subscription again, without an unhandled rejection, and never subscribes twice", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    vi.mocked(host.bridge.listen).mockRejectedValueOnce("listen failed");
    void reg.wireRunEvents();
    await new Promise((resume) => setTimeout(resume, 10));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    await reg.wireRunEvents();
    expect(vi.mocked(host.bridge.listen).mock.calls.map(([event]) => event)).toEqual([
      "door://log",
      "door://exit",
      "door://log-lost",
      "door://log",
    ]);
    reg.addRun(run("a"));
    reg.procRuns.set("p1", "a");
    host.emit("door://log", { procId: "p1", stream: "stdout", line: "once" });
    expect(reg.getRun("a")!.log.map((l) => l.text)).toEqual(["once"]);
  });
});

describe("exits", () => {
  it("clears the bookkeeping before the waiter runs, and ends a background run once its last process is gone", async () => {
    await reg.wireRunEvents();
    reg.addRun({ ...run("a"), steps: [{ label: "server", status: "bg" }] });
    reg.procRuns.set("p1", "a").set("p2", "a");
    reg.runProcs.set("a", new Set(["p1", "p2"]));
    let seenByWaiter: string[] = [];
    reg.exitWaiters.set("p1", () => (seenByWaiter = [...reg.runProcs.get("a")!]));
    reg.backgroundRuns.add("a");
    host.emit("door://exit", { procId: "p1", code: 0 });
    expect(seenByWaiter).toEqual(["p2"]);
    expect(reg.getRun("a")!.status).toBe("running");
    host.emit("door://exit", { procId: "p2", code: 1 });
    expect(reg.getRun("a")).toMatchObject({ status: "done", steps: [{ label: "server", status: "done" }] });
  });

  it("changes nothing for an exit of a process it does not know", async () => {
    await reg.wireRunEvents();
    reg.addRun(run("a"));
    const before = reg.getRegistry();
    host.emit("door://exit", { procId: "nobody", code: 0 });
    expect(reg.getRegistry()).toBe(before);
  });
});
