import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, LaunchDoor, Project, ScriptDoor } from "../doors/model";
import { openAppScript } from "../apps/openApp";
import { createFakeHost, type FakeHost, type FakeHostFacts } from "../test/fakeHost";

let host: FakeHost;
let engine: Awaited<ReturnType<typeof loadEngine>>;

async function loadEngine(desktop = true, facts: FakeHostFacts = {}) {
  vi.resetModules();
  host = createFakeHost(facts);
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  else delete window.__VEXA_HOST__;
  const [registry, runs, activate, store, env] = await Promise.all([
    import("./registry"),
    import("./runs"),
    import("./activate"),
    import("../doors/store"),
    import("../doors/env"),
  ]);
  return { ...registry, ...runs, ...activate, doorStore: store.doorStore, envStore: env.envStore };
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
const script = (fields: Partial<ScriptDoor> = {}): ScriptDoor => ({
  id: "d1",
  projectId: "shop",
  kind: "script",
  title: "Deploy",
  file: "~/x/run.mjs",
  ...fields,
});
const opener = (steps: LaunchDoor["steps"], fields: Partial<LaunchDoor> = {}): LaunchDoor => ({
  id: "l1",
  projectId: "shop",
  kind: "launch",
  title: "Open shop",
  steps,
  ...fields,
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const theRun = () => engine.getRegistry().runs[0]!;
const logTexts = () => theRun().log.map((line) => line.text);

describe("script runs", () => {
  it("gives the .env files' variables in order under the project's own, and logs what it skipped", async () => {
    await engine.envStore.setProjectEnv("shop", { C: "project", DOOR_ID: "spoof" });
    host.files.set("/home/me/code/shop/.env", "A=env\nB=env\nC=env\nnot a line\nDOOR_ID=env");
    host.files.set("/home/me/code/shop/conf/.env.local", "export B='local'");
    host.unreadable.set("/home/me/code/shop/.env.broken", "Permission denied");
    const envFiles = [".env", "conf/.env.local", ".env.missing", ".env.broken", "../.env", "/etc/environment"];
    const done = engine.activateDoor(script(), { ...project, envFiles });
    await settle();
    expect(host.processes[0]!.env).toMatchObject({ A: "env", B: "local", C: "project", DOOR_ID: "d1" });
    expect(logTexts().filter((line) => line.startsWith("\u00B7"))).toEqual([
      "\u00B7 .env:4: not a KEY=value line, skipped",
      "\u00B7 .env.missing not found, skipped",
      "\u00B7 .env.broken could not be read (Could not read /home/me/code/shop/.env.broken: Permission denied), skipped",
      "\u00B7 ../.env is outside the project folder, skipped",
      "\u00B7 /etc/environment is outside the project folder, skipped",
    ]);
    host.exit(0);
    await done;
    expect(theRun().status).toBe("done");
  });

  it("runs the file through DOOR_FILE in the project folder, with DOOR_ names winning over project entries", async () => {
    await engine.envStore.setProjectEnv("shop", { API: "k", DOOR_TITLE: "spoof", DOOR_FILE: "/etc/passwd" });
    const { id: _, ...fields } = script();
    const door = engine.doorStore.addDoor(fields);
    vi.setSystemTime(1_700_000_000_000);
    const done = engine.activateDoor(door, project);
    await settle();
    expect(host.processes).toEqual([
      {
        procId: expect.any(String),
        script: 'exec node "$DOOR_FILE"',
        cwd: "~/code/shop",
        env: {
          API: "k",
          DOOR_TITLE: "Deploy",
          DOOR_FILE: "/home/me/x/run.mjs",
          DOOR_ID: door.id,
          DOOR_PROJECT_ID: "shop",
          DOOR_PROJECT_DIR: "/home/me/code/shop",
        },
        runId: engine.getRegistry().runs[0]!.id,
      },
    ]);
    host.emit("door://log", { procId: host.processes[0]!.procId, stream: "stdout", line: "hi" });
    host.exit(0);
    await done;
    expect(theRun()).toMatchObject({
      status: "done",
      subtitle: "~/x/run.mjs",
      steps: [{ label: "node run.mjs", status: "done" }],
    });
    expect(logTexts()).toEqual(["$ node ~/x/run.mjs", "hi", "\u2713 exit 0"]);
    // The same lines in the run's file, with where each came from; the file is let go at the end.
    await settle();
    expect(host.runLogs.get(theRun().id)!.map(([, source, text]) => `${source} ${text}`)).toEqual([
      "app-cmd $ node ~/x/run.mjs",
      "stdout hi",
      "app-ok \u2713 exit 0",
    ]);
    expect(host.endedLogs).toEqual([theRun().id]);
    expect(engine.doorStore.getDocument().doors.find((d) => d.id === door.id)!.lastRunAt).toBe(1_700_000_000_000);
  });

  it("without a project gets no project variables and no working folder", async () => {
    void engine.activateDoor(script({ projectId: "gone" }), undefined);
    await settle();
    expect(host.processes[0]!.cwd).toBeUndefined();
    expect(Object.keys(host.processes[0]!.env!).sort()).toEqual(["DOOR_FILE", "DOOR_ID", "DOOR_TITLE"]);
  });

  it.each([
    { count: 3, attempts: 4 },
    { count: 15, attempts: 11 },
    { count: -2, attempts: 1 },
    { count: undefined, attempts: 1 },
  ])("retry count $count allows $attempts attempts", async ({ count, attempts }) => {
    const retry = count === undefined ? undefined : { count, delay: "1s" };
    void engine.activateDoor(script(retry ? { retry } : {}), project);
    await settle();
    expect(theRun().attempts).toBe(attempts);
  });

  it("retries after the door's delay, killing what the failed attempt left, then fails with the error webhook", async () => {
    const door = script({ retry: { count: 3, delay: "2m" }, webhooks: { onError: "https://hooks.test/err" } });
    const done = engine.activateDoor(door, project);
    for (let n = 1; n <= 4; n++) {
      await settle();
      host.exit(n === 4 ? 2 : 1);
      await settle();
      if (n < 4) {
        expect(logTexts().at(-1)).toBe(`\u21BB attempt ${n + 1}/4 in 2m 00s`);
        await vi.advanceTimersByTimeAsync(119_000);
        expect(host.processes).toHaveLength(n);
        await vi.advanceTimersByTimeAsync(1_000);
      }
    }
    await done;
    await settle();
    expect(theRun()).toMatchObject({ status: "failed", attempt: 4 });
    const payload = JSON.parse(host.posts[0]!.body);
    expect(payload).toMatchObject({
      event: "error",
      text: "\u2717 Shop / Deploy failed after 4 attempts: exit 2",
      error: "exit 2",
      run: { status: "failed", attempt: 4, attempts: 4 },
    });
    expect(Object.keys(payload)).toEqual(["event", "text", "door", "project", "run", "error", "log"]);
    expect(Object.keys(payload.run)).toEqual([
      "id",
      "status",
      "attempt",
      "attempts",
      "startedAt",
      "endedAt",
      "durationMs",
    ]);
    expect(payload.run.startedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(logTexts().at(-1)).toBe("\u2197 error webhook sent");
  });

  it.each([{ delay: "soon" }, { delay: undefined }])("waits 5000 ms when the delay is $delay", async ({ delay }) => {
    void engine.activateDoor(script({ retry: delay === undefined ? { count: 1 } : { count: 1, delay } }), project);
    await settle();
    host.exit(1);
    await settle();
    expect(logTexts().at(-1)).toBe("\u21BB attempt 2/2 in 5.0s");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(host.processes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.processes).toHaveLength(2);
  });

  it("stopped while waiting to retry ends stopped, with no error webhook", async () => {
    const door = script({ retry: { count: 2, delay: "10s" }, webhooks: { onError: "https://hooks.test/err" } });
    const done = engine.activateDoor(door, project);
    await settle();
    host.exit(1);
    await settle();
    await engine.stopRun(theRun().id);
    await vi.advanceTimersByTimeAsync(300);
    await done;
    expect(theRun().status).toBe("stopped");
    expect(logTexts().at(-1)).toBe("\u25A0 stopped");
    expect(host.processes).toHaveLength(1);
    expect(host.posts).toEqual([]);
  });

  it("sends the error of a single attempt as JSON with the last 30 log lines, without an attempt count", async () => {
    const done = engine.activateDoor(script({ webhooks: { onError: "https://hooks.test/err" } }), project);
    await settle();
    const { procId } = host.processes[0]!;
    for (let i = 1; i <= 40; i++) host.emit("door://log", { procId, stream: "stdout", line: `line ${i}` });
    host.exit(1);
    await done;
    const [post] = host.posts;
    expect(post!.headers).toEqual({ "Content-Type": "application/json" });
    const payload = JSON.parse(post!.body);
    expect(payload.text).toBe("\u2717 Shop / Deploy failed: exit 1");
    expect(payload.log).toEqual([...Array.from({ length: 29 }, (_, i) => `line ${i + 12}`), "\u2717 exit 1"]);
  });

  it("leaves a finished run as it was when stopped", async () => {
    const done = engine.activateDoor(script(), project);
    await settle();
    host.exit(0);
    await done;
    const finished = theRun();
    await engine.stopRun(finished.id);
    expect(theRun()).toBe(finished);
    expect(finished.status).toBe("done");
    expect(host.killed).toEqual([]);
  });

  it("logs a start failure as the attempt's error", async () => {
    host.startFailure = "Folder not found: /home/me/code/shop";
    await engine.activateDoor(script(), project);
    expect(theRun()).toMatchObject({ status: "failed", steps: [{ status: "fail" }] });
    expect(logTexts()).toEqual(["$ node ~/x/run.mjs", "Folder not found: /home/me/code/shop"]);
    expect(engine.procRuns.size).toBe(0);
  });
});

describe("webhooks", () => {
  it("sends start and complete with the door's headers; a 404 is logged and leaves the run done", async () => {
    host.postStatus.set("https://hooks.test/done", 404);
    const hooks = {
      onStart: "https://hooks.test/start",
      onComplete: "https://hooks.test/done",
      headers: { "Content-Type": "text/plain", "X-Key": "1" },
    };
    const done = engine.activateDoor(script({ webhooks: hooks }), project);
    await settle();
    vi.setSystemTime(Date.now() + 1250);
    host.exit(0);
    await done;
    await settle();
    const [start, complete] = host.posts.map((p) => ({ ...p, body: JSON.parse(p.body) }));
    expect(start).toMatchObject({
      headers: { "Content-Type": "text/plain", "X-Key": "1" },
      body: {
        event: "start",
        text: "\u25B6 Shop / Deploy started",
        log: [],
        run: { status: "running", endedAt: null, durationMs: null },
      },
    });
    expect(complete!.body).toMatchObject({
      event: "complete",
      run: { status: "done" },
      text: "\u2713 Shop / Deploy finished in 1.3s",
      error: null,
      project: { id: "shop", title: "Shop" },
      door: { id: "d1", title: "Deploy", kind: "script" },
    });
    expect(theRun().status).toBe("done");
    expect(
      theRun()
        .log.filter((l) => l.text.startsWith("\u2197"))
        .map((l) => [l.kind, l.text]),
    ).toEqual([
      ["info", "\u2197 start webhook sent"],
      ["err", "\u2197 complete webhook failed: HTTP 404"],
    ]);
  });

  it("sends nothing at start or success when only the error address is set", async () => {
    const done = engine.activateDoor(script({ webhooks: { onError: "https://hooks.test/err" } }), undefined);
    await settle();
    host.exit(0);
    await done;
    expect(host.posts).toEqual([]);
  });
});

describe("project openers", () => {
  it("makes an empty opener a run that ends done at once", async () => {
    await engine.activateDoor(opener([]), project);
    expect(theRun()).toMatchObject({ status: "done", subtitle: "0 steps \u00B7 ~/code/shop", steps: [] });
  });

  it("fails an app step without any folder and skips the rest", async () => {
    await engine.activateDoor(
      opener([
        { id: "s1", kind: "app", app: "cursor" },
        { id: "s2", kind: "url", url: "https://example.com" },
      ]),
      { id: "shop", title: "Shop" },
    );
    expect(theRun()).toMatchObject({
      status: "failed",
      subtitle: "2 steps \u00B7 no project folder",
      steps: [
        { label: "Cursor", status: "fail" },
        { label: "open https://example.com", status: "skip" },
      ],
    });
    expect(logTexts()).toEqual(["\u2717 Set the project folder first, or give this step a path"]);
    expect(host.opened).toEqual([]);
  });

  it("fails when a background server exits before its port opens", async () => {
    const done = engine.activateDoor(
      opener(
        [
          { id: "s1", kind: "app", app: "cursor" },
          { id: "s2", kind: "shell", cmd: "npm run dev", background: true, waitPort: 3000 },
          { id: "s3", kind: "url", url: "http://localhost:3000" },
        ],
        { webhooks: { onError: "https://hooks.test/err" } },
      ),
      project,
    );
    await settle();
    expect(host.processes[0]!.env).toMatchObject({ DOOR_APP: "Cursor", DOOR_PATH: "/home/me/code/shop" });
    host.exit(0, 0);
    host.portAnswers.set(3000, new Promise(() => {}));
    await settle();
    host.exit(1, 1);
    await done;
    await settle();
    expect(logTexts()).toEqual([
      '$ open -a "Cursor" ~/code/shop',
      "$ npm run dev",
      "\u2026 waiting for localhost:3000",
      "\u2717 stopped before localhost:3000 opened",
      "\u2197 error webhook sent",
    ]);
    expect(theRun().steps.map((s) => s.status)).toEqual(["done", "fail", "skip"]);
    expect(JSON.parse(host.posts[0]!.body).error).toBe("npm run dev: stopped before localhost:3000 opened");
  });

  it("stays running after its steps while a background server runs, then ends done", async () => {
    host.portAnswers.set(5173, true);
    const done = engine.activateDoor(
      opener(
        [
          { id: "s1", kind: "shell", cmd: "npm run dev", background: true, waitPort: 5173 },
          { id: "s2", kind: "url", url: "http://localhost:5173" },
        ],
        { webhooks: { onComplete: "https://hooks.test/done" } },
      ),
      project,
    );
    await done;
    expect(theRun()).toMatchObject({ status: "running", steps: [{ status: "bg" }, { status: "done" }] });
    expect(JSON.parse(host.posts[0]!.body)).toMatchObject({
      text: "\u2713 Shop / Open shop finished",
      run: { status: "done", endedAt: null, durationMs: null },
    });
    expect(logTexts()).toContain("\u2713 localhost:5173 is up");
    expect(host.opened).toEqual(["http://localhost:5173"]);
    host.exit(1);
    expect(theRun()).toMatchObject({ status: "done", steps: [{ status: "done" }, { status: "done" }] });
  });

  it("kills the server a failed attempt left running before the next attempt starts again from the first step", async () => {
    const done = engine.activateDoor(
      opener(
        [
          { id: "s1", kind: "shell", cmd: "serve", background: true },
          { id: "s2", kind: "shell", cmd: "check" },
        ],
        { retry: { count: 1, delay: "0" } },
      ),
      project,
    );
    await settle();
    const [server] = host.processes;
    expect(server!.cwd).toBe("~/code/shop");
    host.exit(1, 1);
    await settle();
    expect(host.killed).toEqual([server!.procId]);
    expect(host.processes.map((p) => p.script)).toEqual(["serve", "check", "serve", "check"]);
    expect(theRun()).toMatchObject({ attempt: 2, steps: [{ status: "bg" }, { status: "run" }] });
    host.exit(0, 3);
    await done;
    expect(theRun()).toMatchObject({ status: "running", steps: [{ status: "bg" }, { status: "done" }] });
  });

  it("sends no error webhook when stopped while the last attempt's processes are being killed", async () => {
    const invoke = vi.mocked(host.bridge.invoke);
    const original = invoke.getMockImplementation()!;
    const heldKills: Array<() => void> = [];
    const releaseKills = () => heldKills.splice(0).forEach((go) => go());
    invoke.mockImplementation(async (command: string, args?: object) => {
      if (command === "kill_process") await new Promise<void>((go) => heldKills.push(go));
      return original(command, args);
    });
    const done = engine.activateDoor(
      opener(
        [
          { id: "s1", kind: "shell", cmd: "serve", background: true },
          { id: "s2", kind: "shell", cmd: "false" },
        ],
        { webhooks: { onError: "https://hooks.test/err" } },
      ),
      project,
    );
    await settle();
    host.exit(1, 1);
    await settle();
    expect(heldKills).toHaveLength(1);
    const stopped = engine.stopRun(theRun().id);
    releaseKills();
    await settle();
    releaseKills();
    await Promise.all([stopped, done]);
    await settle();
    expect(theRun().status).toBe("stopped");
    expect(host.posts).toEqual([]);
  });

  it.each([
    {
      label: "an app whose launcher exits with 1",
      step: { id: "s1", kind: "app", app: "cursor" },
      end: () => host.exit(1),
      error: "Could not open Cursor (exit 1)",
      webhook: "Cursor: Could not open Cursor (exit 1)",
    },
    {
      label: "an app whose launcher is killed",
      step: { id: "s1", kind: "app", app: "cursor" },
      end: () => host.exit(null),
      error: "Could not open Cursor (exit signal)",
      webhook: "Cursor: Could not open Cursor (exit signal)",
    },
    {
      label: "a shell that exits with 2",
      step: { id: "s1", kind: "shell", cmd: "make build" },
      end: () => host.exit(2),
      error: "exit 2",
      webhook: "make build: exit 2",
    },
    {
      label: "a shell killed by a signal",
      step: { id: "s1", kind: "shell", cmd: "make build" },
      end: () => host.exit(null),
      error: "exit signal",
      webhook: "make build: exit signal",
    },
    {
      label: "a port that never opens",
      step: { id: "s1", kind: "shell", cmd: "serve", background: true, waitPort: 3000 },
      end: () => undefined,
      error: "localhost:3000 did not open in time",
      webhook: "serve: localhost:3000 did not open in time",
    },
  ] as const)("fails the step on $label, and says why in the error webhook", async ({ step, end, error, webhook }) => {
    const done = engine.activateDoor(opener([step], { webhooks: { onError: "https://hooks.test/err" } }), project);
    await settle();
    end();
    await done;
    await settle();
    expect(theRun()).toMatchObject({ status: "failed", steps: [{ status: "fail" }] });
    expect(logTexts().slice(-2)).toEqual([`\u2717 ${error}`, "\u2197 error webhook sent"]);
    expect(JSON.parse(host.posts[0]!.body).error).toBe(webhook);
  });

  it("gives every line of an opener's log the kind that colours it", async () => {
    host.portAnswers.set(5173, true);
    const done = engine.activateDoor(
      opener([
        { id: "s1", kind: "url", url: "https://example.com" },
        { id: "s2", kind: "app", app: "cursor" },
        { id: "s3", kind: "shell", cmd: "npm run dev", background: true, waitPort: 5173 },
        { id: "s4", kind: "shell", cmd: "npm test" },
      ]),
      project,
    );
    await settle();
    host.exit(0, 0);
    await settle();
    host.exit(1, 2);
    await done;
    expect(theRun().log.map((line) => [line.kind, line.text])).toEqual([
      ["cmd", "$ open https://example.com"],
      ["cmd", '$ open -a "Cursor" ~/code/shop'],
      ["cmd", "$ npm run dev"],
      ["info", "\u2026 waiting for localhost:5173"],
      ["ok", "\u2713 localhost:5173 is up"],
      ["cmd", "$ npm test"],
      ["err", "\u2717 exit 1"],
    ]);
  });

  it.each([
    {
      does: "an app step without a folder fails",
      step: { id: "s1", kind: "app", app: "cursor" },
      shown: "Cursor",
      status: "failed",
      log: ["\u2717 Set the project folder first, or give this step a path"],
    },
    {
      does: "an app step with its own folder opens it",
      step: { id: "s1", kind: "app", app: "cursor", path: "~/site" },
      shown: "Cursor \u00B7 ~/site",
      status: "done",
      log: ['$ open -a "Cursor" ~/site'],
    },
    {
      does: "a url step opens",
      step: { id: "s1", kind: "url", url: "https://example.com" },
      shown: "open https://example.com",
      status: "done",
      log: ["$ open https://example.com"],
    },
    {
      does: "a shell step runs with no working folder",
      step: { id: "s1", kind: "shell", cmd: "make" },
      shown: "make",
      status: "done",
      log: ["$ make"],
    },
  ] as const)("for a door whose project is not in the data file, $does", async ({ step, shown, status, log }) => {
    const done = engine.activateDoor(opener([step], { projectId: "gone" }), undefined);
    await settle();
    for (const [index, started] of host.processes.entries()) {
      expect(started).not.toHaveProperty("cwd");
      host.exit(0, index);
    }
    await expect(done).resolves.toBeUndefined();
    expect(theRun()).toMatchObject({
      status,
      subtitle: "1 step \u00B7 no project folder",
      steps: [{ label: shown }],
    });
    expect(logTexts()).toEqual(log);
  });

  it.each([
    { platform: "linux", other: "macos" },
    { platform: "macos", other: "linux" },
  ])("opens an app with the $platform script", async ({ platform, other }) => {
    engine = await loadEngine(true, { platform });
    void engine.activateDoor(opener([{ id: "s1", kind: "app", app: "vscode" }]), project);
    await settle();
    expect(host.processes[0]!.script).toBe(openAppScript(platform));
    expect(host.processes[0]!.script).not.toBe(openAppScript(other));
  });

  it("ends the run failed when its environment cannot be built, and asks for the home folder again next time", async () => {
    vi.mocked(host.bridge.homeDir).mockRejectedValueOnce("No home folder");
    const door = opener([{ id: "s1", kind: "url", url: "https://example.com" }]);
    await expect(engine.activateDoor(door, project)).rejects.toThrow("No home folder");
    expect(theRun()).toMatchObject({ status: "failed", steps: [{ status: "wait" }] });
    expect(theRun().log.map((line) => [line.kind, line.text])).toEqual([["err", "No home folder"]]);
    await engine.activateDoor(door, project);
    expect(theRun()).toMatchObject({ status: "done", steps: [{ status: "done" }] });
  });

  it("turns waiting, running and background steps to skip when stopped, keeps finished ones, and stops the newest process first", async () => {
    const done = engine.activateDoor(
      opener([
        { id: "s1", kind: "url", url: "https://example.com" },
        { id: "s2", kind: "shell", cmd: "serve", background: true },
        { id: "s3", kind: "shell", cmd: "build" },
        { id: "s4", kind: "url", url: "http://localhost:3000" },
      ]),
      project,
    );
    await settle();
    expect(theRun().steps.map((s) => s.status)).toEqual(["done", "bg", "run", "wait"]);
    const [serve, build] = host.processes.map((p) => p.procId);
    const stopped = engine.stopRun(theRun().id);
    await settle();
    expect(theRun().steps.map((s) => s.status)).toEqual(["done", "skip", "skip", "skip"]);
    // The service is asked only once the step started after it has ended, or its time is up.
    expect(host.killed).toEqual([build]);
    await vi.advanceTimersByTimeAsync(engine.STOP_WAIT_MS - 1);
    expect(host.killed).toEqual([build]);
    host.exit(null, 1);
    await stopped;
    expect(host.killed).toEqual([build, serve]);
    await done;
  });

  it("asks the next process to stop once the one before has had its time, when it does not end", async () => {
    const done = engine.activateDoor(
      opener([
        { id: "s1", kind: "shell", cmd: "db", background: true },
        { id: "s2", kind: "shell", cmd: "api", background: true },
        { id: "s3", kind: "shell", cmd: "web", background: true },
      ]),
      project,
    );
    await settle();
    const [db, api, web] = host.processes.map((p) => p.procId);
    const stopped = engine.stopRun(theRun().id);
    await settle();
    expect(host.killed).toEqual([web]);
    await vi.advanceTimersByTimeAsync(engine.STOP_WAIT_MS);
    expect(host.killed).toEqual([web, api]);
    host.exit(null, 1);
    await stopped;
    expect(host.killed).toEqual([web, api, db]);
    await done;
  });

  it.each([
    {
      label: "a url step whose opening ends after it",
      step: { id: "s1", kind: "url", url: "https://x.test" },
      end: "open",
    },
    { label: "an app step whose launcher exits 0 after it", step: { id: "s1", kind: "app", app: "cursor" }, end: 0 },
    { label: "a foreground shell step, killed", step: { id: "s1", kind: "shell", cmd: "build" }, end: null },
    { label: "an app step whose launcher is killed", step: { id: "s1", kind: "app", app: "cursor" }, end: null },
    {
      label: "a url step whose opening fails after it",
      step: { id: "s1", kind: "url", url: "https://x.test" },
      end: "open fails",
    },
    {
      label: "a port wait that answers after it",
      step: { id: "s1", kind: "shell", cmd: "serve", background: true, waitPort: 3000 },
      end: "port",
    },
  ] as const)("ends the run stopped on a stop during $label", async ({ step, end }) => {
    let finishOpen = (_failure?: string) => {};
    vi.mocked(host.bridge.openUrl).mockImplementationOnce(
      () => new Promise((go, fail) => (finishOpen = (failure) => (failure ? fail(failure) : go(null)))),
    );
    let answerPort = (_open: boolean) => {};
    host.portAnswers.set(3000, new Promise((answer) => (answerPort = answer)));
    const done = engine.activateDoor(opener([step, { id: "s2", kind: "url", url: "https://next.test" }]), project);
    await settle();
    await engine.stopRun(theRun().id);
    if (end === "open") finishOpen();
    else if (end === "open fails") finishOpen("No application knows how to open https://x.test");
    else if (end === "port") answerPort(true);
    else host.exit(end);
    await done;
    expect(theRun()).toMatchObject({ status: "stopped", steps: [{ status: "skip" }, { status: "skip" }] });
    expect(logTexts().at(-1)).toBe("\u25A0 stopped");
    expect(host.opened).not.toContain("https://next.test");
  });

  it("logs a stored port outside range as the step's failure", async () => {
    await engine.activateDoor(
      opener([{ id: "s1", kind: "shell", cmd: "serve", background: true, waitPort: 70000 }]),
      project,
    );
    expect(theRun().status).toBe("failed");
    expect(logTexts().at(-1)).toMatch(/^\u2717 wait_for_port: .*"port"/);
  });
});

describe("activation", () => {
  it.each<{ label: string; door: Door; log: string[] }>([
    { label: "a script", door: script(), log: ["$ node ~/x/run.mjs", "\u25A0 stopped"] },
    {
      label: "an opener",
      door: opener([{ id: "s1", kind: "url", url: "https://example.com" }]),
      log: ["\u25A0 stopped"],
    },
  ])("starts and opens nothing when $label is stopped while getting ready", async ({ door, log }) => {
    const done = engine.activateDoor(door, project);
    await engine.stopRun(theRun().id);
    await done;
    expect(host.processes).toEqual([]);
    expect(host.opened).toEqual([]);
    expect(theRun()).toMatchObject({ status: "stopped", steps: [{ status: "skip" }] });
    expect(logTexts()).toEqual(log);
  });

  it.each<{ door: Door; refusal: string }>([
    { door: script(), refusal: "Running scripts only works in the desktop app" },
    { door: opener([]), refusal: "Project openers only works in the desktop app" },
  ])("refuses in a plain browser before any run exists: $refusal", async ({ door, refusal }) => {
    engine = await loadEngine(false);
    await expect(engine.activateDoor(door, project)).rejects.toThrow(refusal);
    expect(engine.getRegistry().runs).toEqual([]);
  });

  it("selects a running run of the door instead of starting another", async () => {
    void engine.activateDoor(script(), project);
    await settle();
    engine.selectRun("elsewhere");
    expect(engine.getRegistry().selectedId).toBe("elsewhere");
    const before = engine.getRegistry().runs;
    const marked = engine.doorStore.getDocument();
    await engine.activateDoor(script(), project);
    expect(engine.getRegistry()).toEqual({ runs: before, selectedId: before[0]!.id });
    expect(engine.doorStore.getDocument()).toBe(marked);
    expect(host.processes).toHaveLength(1);
  });

  it.each<{ label: string; door: Door; opened: string[]; marked: boolean; hash?: string }>([
    {
      label: "a web link opens and is marked",
      door: { id: "seed-work", projectId: "default", kind: "link", title: "L", target: "https://example.com" },
      opened: ["https://example.com"],
      marked: true,
    },
    {
      label: "a note does nothing",
      door: { id: "seed-work", projectId: "default", kind: "note", title: "N", text: "" },
      opened: [],
      marked: false,
    },
    {
      label: "a flow without a file opens the builder page",
      door: { id: "seed-work", projectId: "default", kind: "flow", title: "F", url: "https://flow.test/" },
      opened: [],
      marked: true,
      hash: "#/flow/seed-work",
    },
  ])("$label", async ({ door, opened, marked, hash }) => {
    await engine.activateDoor(door, undefined);
    expect(host.opened).toEqual(opened);
    expect(typeof engine.doorStore.getDocument().doors.find((d) => d.id === "seed-work")!.lastRunAt).toBe(
      marked ? "number" : "undefined",
    );
    if (hash) expect(window.location.hash).toBe(hash);
    expect(engine.getRegistry().runs).toEqual([]);
  });

  it("starts one run when a flow door is activated twice before its run exists", async () => {
    const flow: Door = {
      id: "f1",
      projectId: "shop",
      kind: "flow",
      title: "Sync",
      file: "/data/scripts/shop/sync.mjs",
    };
    const first = engine.activateDoor(flow, project);
    const second = engine.activateDoor(flow, project);
    await second;
    await settle();
    expect(engine.getRegistry().runs).toHaveLength(1);
    expect(host.processes).toHaveLength(1);
    host.exit(0);
    await first;
  });

  it.each<{ label: string; door: Door }>([
    { label: "a script whose process outlives the stop", door: script() },
    {
      label: "an opener stopped during a port wait",
      door: opener([{ id: "s1", kind: "shell", cmd: "serve", background: true, waitPort: 3000 }]),
    },
  ])("starts a new run after stopping $label", async ({ door }) => {
    host.portAnswers.set(3000, new Promise(() => {}));
    void engine.activateDoor(door, project);
    await settle();
    await engine.stopRun(theRun().id);
    void engine.activateDoor(door, project);
    await settle();
    expect(engine.getRegistry().runs.map((run) => run.status)).toEqual(["running", "stopped"]);
    expect(host.processes).toHaveLength(2);
  });

  it("does not mark a link whose local path cannot be opened, and rejects for the caller's toast", async () => {
    const door: Door = { id: "seed-work", projectId: "default", kind: "link", title: "L", target: "/etc" };
    await expect(engine.activateDoor(door, undefined)).rejects.toThrow("only paths inside the home folder");
    expect(engine.doorStore.getDocument().doors.find((d) => d.id === "seed-work")!.lastRunAt).toBeUndefined();
  });

  it("rejects a door record that lacks what its kind needs, without a run", async () => {
    const broken = { id: "x", projectId: "shop", kind: "script", title: "No file" } as unknown as Door;
    await expect(engine.activateDoor(broken, project)).rejects.toThrow("its record is incomplete");
    expect(engine.getRegistry().runs).toEqual([]);
  });
});
