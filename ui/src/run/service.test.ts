// Background services of project openers: waiting for an address, and
// restarting by the step's rule (fake timers throughout).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LaunchDoor, Project, ShellStep } from "../doors/model";
import { createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let engine: Awaited<ReturnType<typeof loadEngine>>;

async function loadEngine() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const [registry, runs, activate] = await Promise.all([import("./registry"), import("./runs"), import("./activate")]);
  return { ...registry, ...runs, ...activate };
}

beforeEach(async () => {
  vi.useFakeTimers();
  engine = await loadEngine();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
});

const project: Project = { id: "shop", title: "Shop", path: "~/code/shop" };
const service = (fields: Partial<ShellStep> = {}): ShellStep => ({
  id: "s1",
  kind: "shell",
  cmd: "npm run dev",
  background: true,
  ...fields,
});
const opener = (...steps: LaunchDoor["steps"]): LaunchDoor => ({
  id: "l1",
  projectId: "shop",
  kind: "launch",
  title: "Open shop",
  steps,
});
const openPage = { id: "u1", kind: "url", url: "http://localhost:5173/" } as const;

const settle = () => vi.advanceTimersByTimeAsync(0);
const theRun = () => engine.getRegistry().runs[0]!;
const logTexts = () => theRun().log.map((line) => line.text);

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

describe("waiting for an address", () => {
  it("shows what it waits for, then logs the status and the time it took, and goes on", async () => {
    const answer = deferred<number | null>();
    host.urlAnswers.set("http://localhost:5173/", answer.promise);
    void engine.activateDoor(opener(service({ waitUrl: "http://localhost:5173/" }), openPage), project);
    await settle();
    expect(host.bridge.waitForUrl).toHaveBeenCalledWith("http://localhost:5173/", 180_000);
    expect(theRun().steps[0]).toMatchObject({ status: "run", note: "waiting for localhost:5173/ \u2026" });
    expect(logTexts()).toEqual(["$ npm run dev", "\u2026 waiting for localhost:5173/"]);
    await vi.advanceTimersByTimeAsync(1400);
    answer.resolve(200);
    await settle();
    expect(logTexts().slice(2)).toEqual([
      "\u2713 localhost:5173/ answered 200 in 1.4 s",
      "$ open http://localhost:5173/",
    ]);
    expect(theRun().steps.map((s) => s.status)).toEqual(["bg", "done"]);
    expect(theRun().steps[0]!.note).toBeUndefined();
    expect(theRun().status).toBe("running");
  });

  it.each([
    {
      label: "the service ends first",
      waitUrl: "http://localhost:5173/",
      answer: "hold",
      exits: true,
      error: "stopped before localhost:5173/ answered",
      started: 1,
    },
    {
      label: "no answer in time",
      waitUrl: "https://127.0.0.1:8443/health",
      answer: null,
      exits: false,
      error: "127.0.0.1:8443/health did not answer in time",
      started: 1,
    },
    {
      label: "an address that is not http(s)",
      waitUrl: "ftp://localhost/",
      answer: 200,
      exits: false,
      error: "Not an http(s) address: ftp://localhost/",
      started: 0,
    },
    {
      label: "no address at all",
      waitUrl: "localhost:5173",
      answer: 200,
      exits: false,
      error: "Not an http(s) address: localhost:5173",
      started: 0,
    },
  ])("fails the step when $label", async ({ waitUrl, answer, exits, error, started }) => {
    host.urlAnswers.set(waitUrl, answer === "hold" ? new Promise(() => undefined) : (answer as number | null));
    const done = engine.activateDoor(opener(service({ waitUrl }), openPage), project);
    await settle();
    if (exits) host.exit(1);
    await done;
    expect(host.processes).toHaveLength(started);
    expect(theRun().status).toBe("failed");
    expect(theRun().steps.map((s) => s.status)).toEqual(["fail", "skip"]);
    expect(logTexts()).toContain(`\u2717 ${error}`);
  });
});

describe("waiting for a line of output", () => {
  const say = (line: string) => host.emit("door://log", { procId: host.processes[0]!.procId, stream: "stdout", line });

  it("holds the next step until a line, its escape sequences removed, matches", async () => {
    void engine.activateDoor(opener(service({ waitLine: "ready in \\d+ ms" }), openPage), project);
    await settle();
    expect(theRun().steps[0]).toMatchObject({ status: "run", note: "waiting for a line matching /ready in \\d+ ms/" });
    say("compiling…");
    say("\x1b[32mready in\x1b[0m x ms");
    await settle();
    expect(theRun().steps.map((s) => s.status)).toEqual(["run", "wait"]);
    say("  \x1b[32mready in\x1b[0m 312 ms");
    await settle();
    expect(logTexts().filter((line) => /^[…✓$]/.test(line))).toEqual([
      "$ npm run dev",
      "… waiting for a line matching /ready in \\d+ ms/",
      "✓ ready: ready in 312 ms",
      "$ open http://localhost:5173/",
    ]);
    expect(theRun().steps.map((s) => s.status)).toEqual(["bg", "done"]);
    expect(theRun().steps[0]!.note).toBeUndefined();
  });

  it.each([
    { label: "no line matches in time", waitLine: "ready", error: "no line matched /ready/ within 180 s", started: 1 },
    { label: "the pattern is not valid", waitLine: "ready (", error: "Not a valid pattern:", started: 0 },
  ])("fails the step when $label", async ({ waitLine, error, started }) => {
    const done = engine.activateDoor(opener(service({ waitLine }), openPage), project);
    await settle();
    if (started) say("still compiling");
    await vi.advanceTimersByTimeAsync(180_000);
    await done;
    expect(host.processes).toHaveLength(started);
    expect(theRun().status).toBe("failed");
    expect(theRun().steps.map((s) => s.status)).toEqual(["fail", "skip"]);
    expect(logTexts().find((line) => line.startsWith("✗"))).toContain(`✗ ${error}`);
  });

  it("gives back stopped when stopped while waiting, and logs nothing but the stop", async () => {
    const done = engine.activateDoor(opener(service({ waitLine: "ready" }), openPage), project);
    await settle();
    await engine.stopRun(theRun().id);
    host.exit(null);
    await done;
    expect(host.killed).toEqual([host.processes[0]!.procId]);
    expect(theRun().status).toBe("stopped");
    expect(logTexts().at(-1)).toBe("■ stopped");
    expect(theRun().steps.map((s) => s.status)).toEqual(["skip", "skip"]);
  });
});

describe("restarting a service", () => {
  it("restarts a service that fails before its port opens after 1, 2 and 4 s, waiting again each time", async () => {
    const open = deferred<boolean>();
    host.portAnswers.set(5173, open.promise);
    void engine.activateDoor(opener(service({ waitPort: 5173, restart: "on-failure" }), openPage), project);
    await settle();
    for (const [n, pause] of [1000, 2000, 4000].entries()) {
      host.exit(1);
      await settle();
      expect(logTexts()).toContain(`\u21BB npm run dev ended with exit 1: restarting in ${pause / 1000}.0s`);
      expect(theRun().steps[0]!.restartAt).toBe(Date.now() + pause);
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(host.processes).toHaveLength(n + 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(host.processes).toHaveLength(n + 2);
      expect(theRun().steps[0]).toMatchObject({ restarts: n + 1, restartAt: undefined });
    }
    open.resolve(true);
    await settle();
    expect(logTexts().filter((line) => line === "\u2026 waiting for localhost:5173")).toHaveLength(4);
    expect(theRun().steps.map((s) => s.status)).toEqual(["bg", "done"]);
    expect(host.processes.map((p) => p.script)).toEqual(Array(4).fill("npm run dev"));
  });

  it("gives up on a service that ends at once with Always after five restarts, and starts nothing more", async () => {
    const done = engine.activateDoor(opener(service({ restart: "always" }), openPage), project);
    await settle();
    expect(theRun().steps.map((s) => s.status)).toEqual(["bg", "done"]);
    // Each new process ends at once: the restarts come 1, 2, 4, 8 and 16 s after each end.
    for (const pause of [1000, 2000, 4000, 8000, 16_000]) {
      host.exit(0);
      await vi.advanceTimersByTimeAsync(pause);
    }
    host.exit(0);
    await done;
    await settle();
    expect(host.processes).toHaveLength(6);
    expect(theRun()).toMatchObject({
      status: "failed",
      error: "npm run dev: npm run dev kept crashing: gave up after 5 restarts",
    });
    expect(theRun().steps[0]).toMatchObject({ status: "fail", restarts: 5, gaveUp: true });
    expect(logTexts().at(-1)).toBe("\u2717 npm run dev kept crashing: gave up after 5 restarts");
    await vi.advanceTimersByTimeAsync(600_000);
    expect(host.processes).toHaveLength(6);
  });

  it("keeps the run going between two processes, and ends it as today when an on-failure service exits with 0", async () => {
    void engine.activateDoor(opener(service({ restart: "on-failure" })), project);
    await settle();
    host.exit(null);
    await settle();
    expect(theRun().status).toBe("running");
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.processes).toHaveLength(2);
    expect(theRun().steps[0]).toMatchObject({ status: "bg", restarts: 1 });
    host.exit(0);
    await settle();
    expect(theRun().status).toBe("done");
    expect(theRun().steps[0]!.status).toBe("done");
  });

  it("never restarts after a stop, nor once a later step failed the attempt", async () => {
    void engine.activateDoor(opener(service({ restart: "always" })), project);
    await settle();
    host.exit(1);
    await settle();
    await engine.stopRun(theRun().id);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.processes).toHaveLength(1);

    const failing = { id: "f1", kind: "shell", cmd: "false" } as const;
    const done = engine.activateDoor(opener(service({ restart: "always" }), failing), project);
    await settle();
    host.exit(1);
    await done;
    host.exit(null, 1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.processes).toHaveLength(3);
    expect(theRun().status).toBe("failed");
  });
});

it("marks each line of a service with its step, and a foreground step's lines too", async () => {
  void engine.activateDoor(
    opener(
      service({ id: "a", cmd: "npm run api" }),
      { id: "m", kind: "shell", cmd: "npm run migrate" },
      service({ id: "w", cmd: "npm run web" }),
    ),
    project,
  );
  await settle();
  const [api, migrate] = host.processes.map((p) => p.procId);
  host.emit("door://log", { procId: api!, stream: "stdout", line: "api up" });
  host.emit("door://log", { procId: migrate!, stream: "stdout", line: "migrated" });
  host.exit(0, 1);
  await settle();
  const web = host.processes[2]!.procId;
  host.emit("door://log", { procId: web, stream: "stderr", line: "web up" });
  host.emit("door://log", { procId: api!, stream: "stdout", line: "GET /" });
  await settle();
  expect(theRun().log.map(({ text, step }) => [text, step])).toEqual([
    ["$ npm run api", undefined],
    ["$ npm run migrate", undefined],
    ["api up", 0],
    ["migrated", 1],
    ["$ npm run web", undefined],
    ["web up", 2],
    ["GET /", 0],
  ]);
});
