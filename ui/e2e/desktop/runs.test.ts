// The run engine through the real host: script and opener runs of real
// processes, retries, background services behind a port wait, stopping a
// process group, and webhooks to a loopback receiver. The window loads the UI
// from the dev server, so the modules imported here are the app's own.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatDuration } from "../../src/doors/formats";
import type { Door, Project } from "../../src/doors/model";
import type { Run } from "../../src/run/registry";
import { freePort, launch, startDevServer, type Desktop } from "./harness";

let devServer: { close(): Promise<void> } | undefined;
let app: Desktop;

beforeAll(async () => {
  devServer = await startDevServer();
  app = await launch({ dev: true });
});
afterAll(async () => {
  await app?.close();
  await devServer?.close();
});

/** Writes a file into the window's HOME, making its folder. */
function writeHome(path: string, text: string): string {
  const full = join(app.home, path);
  mkdirSync(join(full, ".."), { recursive: true });
  writeFileSync(full, text);
  return full;
}

/** Starts the activation in the window without waiting for it; `settled` says when it is over. */
function activate(door: Door, project?: Project): Promise<void> {
  return app.run(
    `const [door, project] = arguments;
     const { activateDoor } = await import("/src/run/activate.ts");
     window.__activations ??= {};
     window.__activations[door.id] = "running";
     activateDoor(door, project ?? undefined).then(
       () => { window.__activations[door.id] = "settled"; },
       (error) => { window.__activations[door.id] = "rejected: " + error.message; });
     return null;`,
    door,
    project ?? null,
  );
}

const settled = (doorId: string) =>
  app.run<string | null>("return (window.__activations ?? {})[arguments[0]] ?? null", doorId);

/** The door's latest run in the registry, as plain data. */
const latestRun = (doorId: string) =>
  app.run<Run | null>(
    `const { getRegistry, latestRunOfDoor } = await import("/src/run/registry.ts");
     return latestRunOfDoor(getRegistry().runs, arguments[0]) ?? null;`,
    doorId,
  );

async function runOf(doorId: string): Promise<Run> {
  const run = await latestRun(doorId);
  if (!run) throw new Error(`no run of ${doorId}`);
  return run;
}

const lines = (run: Run) => run.log.map(({ text, kind }) => [text, kind]);

/** Ids of the processes pgrep finds with these arguments, one a line; empty when none. */
function pgrep(...args: string[]): string {
  try {
    return execFileSync("pgrep", args).toString().trim();
  } catch {
    return "";
  }
}

describe("script runs", () => {
  it("retry a failing script, log both attempts in order, and run it with the project's folder and variables", async () => {
    const folder = "work/scripts-project";
    mkdirSync(join(app.home, folder), { recursive: true });
    // Standard error is its own pipe: the pause keeps its line after the two before it.
    writeHome(
      "scripts/fails three.mjs",
      `console.log("cwd=" + process.cwd());
       console.log("env=" + [process.env.GREETING, process.env.DOOR_TITLE, process.env.DOOR_FILE, process.env.DOOR_PROJECT_DIR].join("|"));
       setTimeout(() => { console.error("something broke"); process.exitCode = 3; }, 150);`,
    );
    const project: Project = { id: "scripts-e2e", title: "Scripts", path: `~/${folder}` };
    await app.run(
      `const { envStore } = await import("/src/doors/env.ts");
       await envStore.setProjectEnv("scripts-e2e", { GREETING: "hi", DOOR_TITLE: "from the project" });
       return null;`,
    );
    const door: Door = {
      id: crypto.randomUUID(),
      projectId: project.id,
      kind: "script",
      title: "Fails three",
      file: "~/scripts/fails three.mjs",
      retry: { count: 1, delay: "0" },
    };
    await activate(door, project);
    await expect.poll(() => settled(door.id), { timeout: 20_000 }).toBe("settled");

    const run = await runOf(door.id);
    const file = join(app.home, "scripts/fails three.mjs");
    const attempt = [
      ["$ node ~/scripts/fails three.mjs", "cmd"],
      [`cwd=${join(app.home, folder)}`, "out"],
      [`env=hi|Fails three|${file}|${join(app.home, folder)}`, "out"],
      ["something broke", "err"],
      ["\u2717 exit 3", "err"],
    ];
    expect(lines(run)).toEqual([...attempt, ["\u21BB attempt 2/2 in 0ms", "info"], ...attempt]);
    const ids = run.log.map((line) => line.id);
    expect(ids.every((id, i) => i === 0 || id > ids[i - 1]!)).toBe(true);
    expect(run).toMatchObject({
      status: "failed",
      attempt: 2,
      attempts: 2,
      title: "Fails three",
      subtitle: "~/scripts/fails three.mjs",
      steps: [{ label: "node fails three.mjs", status: "fail" }],
    });
    expect(run.endedAt).toBeGreaterThanOrEqual(run.startedAt);
    expect(run.steps[0]!.ms).toEqual(expect.any(Number));
  });
});

describe("project openers", () => {
  it("keep running while a background service is up after its port opened, and end when it exits", async () => {
    const port = await freePort();
    // Listens after a second, answers /quit and then exits; gives up on its own after 30 s.
    writeHome(
      "work/opener-project/server.mjs",
      `import { createServer } from "node:http";
       const server = createServer((request, response) => {
         response.end("bye");
         if (request.url === "/quit") server.close(() => process.exit(0));
       });
       setTimeout(() => server.listen(Number(process.argv[2]), "127.0.0.1"), 1000);
       setTimeout(() => process.exit(9), 30000).unref();`,
    );
    const project: Project = { id: "opener-e2e", title: "Opener", path: "~/work/opener-project" };
    const door: Door = {
      id: crypto.randomUUID(),
      projectId: project.id,
      kind: "launch",
      title: "Start it",
      steps: [
        { id: crypto.randomUUID(), kind: "shell", cmd: `node server.mjs ${port}`, background: true, waitPort: port },
        { id: crypto.randomUUID(), kind: "shell", cmd: "echo after" },
      ],
    };
    await activate(door, project);
    // Until the service listens, the step waits for its port and the next one has not begun.
    await expect
      .poll(
        async () => {
          const run = await runOf(door.id);
          return [run.steps.map((s) => s.status), lines(run)];
        },
        { timeout: 10_000, interval: 100 },
      )
      .toEqual([
        ["run", "wait"],
        [
          [`$ node server.mjs ${port}`, "cmd"],
          [`\u2026 waiting for localhost:${port}`, "info"],
        ],
      ]);
    await expect
      .poll(async () => (await runOf(door.id)).steps.map((s) => s.status), { timeout: 20_000 })
      .toEqual(["bg", "done"]);

    let run = await runOf(door.id);
    expect(run.status).toBe("running");
    expect(run.subtitle).toBe("2 steps \u00B7 ~/work/opener-project");
    expect(lines(run)).toEqual([
      [`$ node server.mjs ${port}`, "cmd"],
      [`\u2026 waiting for localhost:${port}`, "info"],
      [`\u2713 localhost:${port} is up`, "ok"],
      ["$ echo after", "cmd"],
      ["after", "out"],
    ]);
    // Still running a moment later: the service is alive, so the run waits for it.
    await new Promise((resume) => setTimeout(resume, 500));
    expect((await runOf(door.id)).status).toBe("running");

    expect(await (await fetch(`http://127.0.0.1:${port}/quit`)).text()).toBe("bye");
    await expect.poll(async () => (await runOf(door.id)).status, { timeout: 10_000 }).toBe("done");
    run = await runOf(door.id);
    expect(run.steps.map((s) => s.status)).toEqual(["done", "done"]);
    expect(run.steps[0]!.ms).toBeUndefined();
    expect(run.steps[1]!.ms).toEqual(expect.any(Number));
    expect(run.endedAt).toEqual(expect.any(Number));
    expect(lines(run)).toHaveLength(5);
  });

  it("stop the whole process group of a step, and log nothing after the stop", async () => {
    const marker = `sleep 47.${process.pid}${Date.now() % 1000}`;
    const cmd = `${marker} & ${marker} & wait`;
    const door: Door = {
      id: crypto.randomUUID(),
      projectId: "none",
      kind: "launch",
      title: "Sleepers",
      steps: [{ id: crypto.randomUUID(), kind: "shell", cmd }],
    };
    await activate(door);
    const sleeps = `^${marker}$`;
    await expect.poll(() => pgrep("-f", sleeps).split("\n").filter(Boolean).length, { timeout: 10_000 }).toBe(2);
    const sleepers = pgrep("-f", sleeps).split("\n");
    const group = execFileSync("ps", ["-o", "pgid=", "-p", sleepers[0]!]).toString().trim();
    // The step's own group: its shell and both sleeps.
    expect(pgrep("-g", group).split("\n")).toEqual(expect.arrayContaining([group, ...sleepers]));

    const runId = (await runOf(door.id)).id;
    await app.run(
      `const { stopRun } = await import("/src/run/runs.ts");
       await stopRun(arguments[0]);
       return null;`,
      runId,
    );
    await expect.poll(() => pgrep("-f", sleeps), { timeout: 10_000 }).toBe("");
    await expect.poll(() => pgrep("-g", group), { timeout: 10_000 }).toBe("");
    await expect.poll(() => settled(door.id), { timeout: 10_000 }).toBe("settled");
    const run = await runOf(door.id);
    expect(run.status).toBe("stopped");
    expect(run.steps).toMatchObject([{ label: cmd, status: "skip" }]);
    expect(lines(run)).toEqual([
      [`$ ${cmd}`, "cmd"],
      ["\u25A0 stopped", "info"],
    ]);
  });
});

interface Received {
  path: string;
  method: string;
  headers: IncomingHttpHeaders;
  body: string;
}

describe("webhooks", () => {
  let receiver: Server;
  let base = "";
  const received: Received[] = [];

  beforeAll(async () => {
    receiver = createServer((request, response) => {
      const chunks: Buffer[] = [];
      request.on("data", (chunk: Buffer) => chunks.push(chunk));
      request.on("end", () => {
        received.push({
          path: request.url ?? "",
          method: request.method ?? "",
          headers: request.headers,
          body: Buffer.concat(chunks).toString("utf8"),
        });
        response.end();
      });
    });
    await new Promise<void>((ready) => receiver.listen(0, "127.0.0.1", ready));
    const address = receiver.address();
    base = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  });
  afterAll(async () => {
    await new Promise((closed) => receiver?.close(closed));
  });

  const PAYLOAD_KEYS = ["event", "text", "door", "project", "run", "error", "log"];
  const RUN_KEYS = ["id", "status", "attempt", "attempts", "startedAt", "endedAt", "durationMs"];
  const iso = (ms: number | undefined) => (ms === undefined ? null : new Date(ms).toISOString());

  function parsed(hook: Received) {
    const body = JSON.parse(hook.body);
    // Compact JSON whose members come in the documented order.
    expect(hook.body).toBe(JSON.stringify(body));
    expect(Object.keys(body)).toEqual(PAYLOAD_KEYS);
    expect(Object.keys(body.door)).toEqual(["id", "title", "kind"]);
    if (body.project !== null) expect(Object.keys(body.project)).toEqual(["id", "title"]);
    expect(Object.keys(body.run)).toEqual(RUN_KEYS);
    expect(hook.method).toBe("POST");
    expect(hook.headers["content-type"]).toBe("application/json");
    return body;
  }

  it("report start, completion and the final failure with the run's state and log", async () => {
    writeHome("hooks/ok.mjs", `console.log("all good");`);
    writeHome("hooks/fails.mjs", `console.log("trying"); process.exitCode = 2;`);
    const project: Project = { id: "hooks-e2e", title: "Hooks" };
    const ok: Door = {
      id: crypto.randomUUID(),
      projectId: project.id,
      kind: "script",
      title: "Succeeds",
      file: "~/hooks/ok.mjs",
      webhooks: { onStart: `${base}/start`, onComplete: `${base}/complete`, headers: { "X-Door": "yes" } },
    };
    const failing: Door = {
      id: crypto.randomUUID(),
      projectId: "elsewhere",
      kind: "script",
      title: "Fails",
      file: "~/hooks/fails.mjs",
      retry: { count: 1, delay: "0" },
      webhooks: { onError: `${base}/error` },
    };
    await activate(ok, project);
    await activate(failing);
    const sent = (run: Run) => run.log.filter((l) => l.text.startsWith("\u2197")).map(({ text, kind }) => [text, kind]);
    await expect
      .poll(async () => sent(await runOf(ok.id)), { timeout: 20_000 })
      .toEqual(
        expect.arrayContaining([
          ["\u2197 start webhook sent", "info"],
          ["\u2197 complete webhook sent", "info"],
        ]),
      );
    await expect
      .poll(async () => sent(await runOf(failing.id)), { timeout: 20_000 })
      .toEqual([["\u2197 error webhook sent", "info"]]);

    const okRun = await runOf(ok.id);
    const failedRun = await runOf(failing.id);
    expect(received.map((hook) => hook.path).sort()).toEqual(["/complete", "/error", "/start"]);
    const hook = (path: string) => received.find((h) => h.path === path)!;
    for (const path of ["/start", "/complete"]) expect(hook(path).headers["x-door"]).toBe("yes");
    expect(hook("/error").headers["x-door"]).toBeUndefined();

    const doorOf = (door: Door) => ({ id: door.id, title: door.title, kind: "script" });
    expect(parsed(hook("/start"))).toEqual({
      event: "start",
      text: "\u25B6 Hooks / Succeeds started",
      door: doorOf(ok),
      project: { id: "hooks-e2e", title: "Hooks" },
      run: {
        id: okRun.id,
        status: "running",
        attempt: 1,
        attempts: 1,
        startedAt: iso(okRun.startedAt),
        endedAt: null,
        durationMs: null,
      },
      error: null,
      log: [],
    });

    // The start hook's own line may land before or after the exit line; the
    // complete hook carries everything up to the exit line.
    const okTexts = okRun.log.map((l) => l.text);
    const duration = okRun.endedAt! - okRun.startedAt;
    expect(parsed(hook("/complete"))).toEqual({
      event: "complete",
      text: `\u2713 Hooks / Succeeds finished in ${formatDuration(duration)}`,
      door: doorOf(ok),
      project: { id: "hooks-e2e", title: "Hooks" },
      run: {
        id: okRun.id,
        status: "done",
        attempt: 1,
        attempts: 1,
        startedAt: iso(okRun.startedAt),
        endedAt: iso(okRun.endedAt),
        durationMs: duration,
      },
      error: null,
      log: okTexts.slice(0, okTexts.indexOf("\u2713 exit 0") + 1),
    });
    expect(okTexts.filter((t) => !t.startsWith("\u2197"))).toEqual([
      "$ node ~/hooks/ok.mjs",
      "all good",
      "\u2713 exit 0",
    ]);

    expect(failedRun).toMatchObject({ status: "failed", attempt: 2, attempts: 2 });
    const failedDuration = failedRun.endedAt! - failedRun.startedAt;
    expect(parsed(hook("/error"))).toEqual({
      event: "error",
      text: "\u2717 Fails failed after 2 attempts: exit 2",
      door: doorOf(failing),
      project: null,
      run: {
        id: failedRun.id,
        status: "failed",
        attempt: 2,
        attempts: 2,
        startedAt: iso(failedRun.startedAt),
        endedAt: iso(failedRun.endedAt),
        durationMs: failedDuration,
      },
      error: "exit 2",
      log: [
        "$ node ~/hooks/fails.mjs",
        "trying",
        "\u2717 exit 2",
        "\u21BB attempt 2/2 in 0ms",
        "$ node ~/hooks/fails.mjs",
        "trying",
        "\u2717 exit 2",
      ],
    });
    expect(failedRun.log.at(-1)).toMatchObject({ text: "\u2197 error webhook sent", kind: "info" });
  });
});
