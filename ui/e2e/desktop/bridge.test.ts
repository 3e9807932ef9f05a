// The command bridge and its events, driven from JavaScript in the real window.
import { execFileSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, type Desktop } from "./harness";

let app: Desktop;

beforeAll(async () => {
  app = await launch();
});
afterAll(async () => {
  await app?.close();
});

// Starts a process in the window and collects its events until its exit.
const RUN = `
  const [procId, script, cwd] = arguments;
  const host = window.__VEXA_HOST__;
  const events = [];
  return new Promise(async (done) => {
    const stops = [
      await host.listen("door://log", (e) => { if (e.procId === procId) events.push(e); }),
      await host.listen("door://exit", (e) => {
        if (e.procId !== procId) return;
        events.push(e);
        stops.forEach((stop) => stop());
        done(events);
      }),
    ];
    host.invoke("run_process", { procId, script, cwd }).catch((error) => done(["rejected", error]));
  });`;

function pgrep(pattern: string): string {
  try {
    return execFileSync("pgrep", ["-f", pattern]).toString().trim();
  } catch {
    return "";
  }
}

describe("processes", () => {
  it("streams every line in order and reports the exit code after the last line", async () => {
    const script = String.raw`printf 'a\r\nb\n\n'; printf 'x\ry\n' >&2; printf 'tail'; exit 3`;
    const events = await app.run<Array<Record<string, unknown>>>(RUN, "p1", script, null);
    const stdout = events.filter((e) => e.stream === "stdout").map((e) => e.line);
    expect(stdout).toEqual(["a", "b", "", "tail"]);
    expect(events.filter((e) => e.stream === "stderr").map((e) => e.line)).toEqual(["x\ry"]);
    expect(events.at(-1)).toEqual({ procId: "p1", code: 3 });
  });

  it("delivers a flood of lines complete and in order", async () => {
    const events = await app.run<Array<Record<string, unknown>>>(RUN, "flood", "seq 1 50000", null);
    const lines = events.filter((e) => "line" in e).map((e) => Number(e.line));
    expect(lines.length).toBe(50000);
    expect(lines.every((n, i) => n === i + 1)).toBe(true);
  });

  it("runs in a folder given with ~/ and refuses a folder that does not exist", async () => {
    const here = await app.run<Array<Record<string, unknown>>>(RUN, "cwd", "pwd", "~/");
    expect(here[0]?.line).toBe(app.home);
    const missing = await app.run<unknown[]>(RUN, "nowhere", "pwd", "~/no/such/folder");
    expect(missing).toEqual(["rejected", `Folder not found: ${app.home}/no/such/folder`]);
  });

  it("stops the whole process group", async () => {
    const marker = `sleep 3${Date.now() % 1000}.5`;
    const started = app.run<Array<Record<string, unknown>>>(RUN, "group", `${marker} & ${marker} & wait`, null);
    const sleeps = `^${marker}$`;
    await expect.poll(() => pgrep(sleeps).split("\n").filter(Boolean).length, { timeout: 10_000 }).toBe(2);
    await app.run("return window.__VEXA_HOST__.invoke('kill_process', { procId: 'group' })");
    expect((await started).at(-1)).toEqual({ procId: "group", code: null });
    expect(pgrep(sleeps)).toBe("");
  });
});

describe("bad calls", () => {
  const REJECTION = `
    const [command, args] = arguments;
    return window.__VEXA_HOST__.invoke(command, args).then(
      (value) => ["resolved", value],
      (error) => ["rejected", typeof error, error]);`;

  it.each([
    { command: "run_process", args: { procId: "x", script: "touch ~/ran", env: { A: 1 } }, key: "env" },
    { command: "run_process", args: { procId: "x" }, key: "script" },
    { command: "wait_for_port", args: { port: 70000, timeoutMs: 10 }, key: "port" },
    { command: "wait_for_port", args: { port: 80, timeoutMs: -1 }, key: "timeoutMs" },
    { command: "wait_for_port", args: { port: 80.5, timeoutMs: 1 }, key: "port" },
    { command: "write_text_file", args: { path: "~/w.txt", contents: 5 }, key: "contents" },
  ])("$command refuses a bad $key and runs nothing", async ({ command, args, key }) => {
    const [outcome, type, text] = await app.run<[string, string, string]>(REJECTION, command, args);
    expect([outcome, type]).toEqual(["rejected", "string"]);
    expect(text).toContain(command);
    expect(text).toContain(`"${key}"`);
    expect(() => statSync(join(app.home, "ran"))).toThrow();
    expect(() => statSync(join(app.home, "w.txt"))).toThrow();
  });

  it("carries a string with a lone surrogate, as U+FFFD", async () => {
    const [outcome] = await app.run<[string]>(REJECTION, "write_text_file", {
      path: "~/lone.txt",
      contents: "a\ud800b",
    });
    expect(outcome).toBe("resolved");
    expect(readFileSync(join(app.home, "lone.txt"), "utf8")).toBe("a\uFFFDb");
  });

  it.each([
    { label: "a BigInt", make: "({ procId: 1n })" },
    { label: "a cycle", make: "(() => { const a = {}; a.self = a; return a; })()" },
    { label: "a throwing toJSON", make: "({ toJSON() { throw new Error('no JSON here'); } })" },
    { label: "a throwing getter", make: "({ get path() { throw 'no path'; } })" },
  ])("answers arguments holding $label with a rejected promise, never a throw", async ({ make }) => {
    const answer = await app.run<[string, string, string]>(`
      let promise;
      try {
        promise = window.__VEXA_HOST__.invoke("read_text_file", ${make});
      } catch (error) {
        return ["threw", typeof error, String(error)];
      }
      return promise.then((v) => ["resolved", typeof v, String(v)], (e) => ["rejected", typeof e, e]);`);
    expect(answer.slice(0, 2)).toEqual(["rejected", "string"]);
    expect(answer[2]).toContain("cannot be sent");
  });

  it("keeps a rejection whole past a NUL", async () => {
    const [outcome, , text] = await app.run<[string, string, string]>(REJECTION, "read_text_file", {
      path: "~/a\u0000b",
    });
    expect(outcome).toBe("rejected");
    expect(text).toBe(`Could not read ${app.home}/a\uFFFDb: the path holds a NUL character`);
  });

  it.each([
    { label: "openUrl", call: "h.openUrl('https://example.com/\u0000.evil')" },
    { label: "httpPost", call: "h.httpPost('http://127.0.0.1:1/\u0000x', {}, '{}')" },
    { label: "pickPath", call: "h.pickPath({ directory: true, multiple: false, defaultPath: '/tmp\u0000x' })" },
    { label: "pickPath", call: "h.pickPath({ directory: true, multiple: false, title: 'a\u0000b' })" },
  ])("$label refuses a string that a NUL would cut short", async ({ call }) => {
    const [outcome, text] = await app.run<[string, string]>(`
      const h = window.__VEXA_HOST__;
      return ${call}.then((v) => ["resolved", String(v)], (e) => ["rejected", e]);`);
    expect(outcome).toBe("rejected");
    expect(text).toContain("NUL");
  });

  it("answers every command and service called with malformed arguments with a rejection text", async () => {
    // Each key of each call gets values of the wrong type, one at a time, over
    // arguments that would otherwise be harmless; then the arguments as a whole.
    const wrong = {
      string: [null, 5, true, [], {}],
      optional: [5, true, [], {}],
      integer: [null, -1, 1.5, "80", true, 2 ** 70, {}],
      map: [5, "x", [], { a: 1 }, { a: null }],
      boolean: [null, 0, "true", []],
      filters: [5, "x", [5], [{ name: 1, extensions: [] }], [{ name: "a", extensions: [1] }]],
    };
    const calls = [
      [
        "invoke",
        "run_process",
        { procId: "fz", script: "true" },
        { procId: "string", script: "string", cwd: "optional", env: "map" },
      ],
      ["invoke", "kill_process", { procId: "fz" }, { procId: "string" }],
      ["invoke", "wait_for_port", { port: 1, timeoutMs: 0 }, { port: "integer", timeoutMs: "integer" }],
      ["invoke", "read_text_file", { path: "~/none" }, { path: "string" }],
      ["invoke", "write_text_file", { path: "~/fz.txt", contents: "x" }, { path: "string", contents: "string" }],
      ["invoke", "scripts_dir", { projectId: "p" }, { projectId: "string" }],
      ["invoke", "app_data_dir", {}, {}],
      ["invoke", "data_file", {}, {}],
      ["invoke", "set_data_file", {}, { path: "optional" }],
      [
        "service",
        "pick_path",
        { directory: true },
        { directory: "boolean", defaultPath: "optional", title: "optional", filters: "filters" },
      ],
      ["service", "home_dir", {}, {}],
      ["service", "open_url", {}, { url: "string" }],
      ["service", "open_path", {}, { path: "string" }],
      [
        "service",
        "http_post",
        { url: "http://127.0.0.1:1/", body: "{}" },
        { url: "string", headers: "map", body: "string" },
      ],
    ] as const;
    const results = await app.run<Array<[string, string, string, string]>>(
      `
      const [calls, wrong] = arguments;
      const h = window.__VEXA_HOST__;
      const attempts = [];
      for (const [kind, name, base, keys] of calls) {
        const cases = [];
        for (const [key, type] of Object.entries(keys)) {
          for (const value of wrong[type]) cases.push({ ...base, [key]: value });
        }
        if (kind === "invoke") for (const whole of [5, "x", [1], true]) cases.push(whole);
        for (const args of cases) {
          const label = name + " " + JSON.stringify(args);
          // Services take their arguments positionally, each through its own function.
          let promise;
          if (kind === "invoke") promise = h.invoke(name, args);
          else if (name === "pick_path") promise = h.pickPath(args);
          else if (name === "home_dir") continue;
          else if (name === "open_url") promise = h.openUrl(args.url);
          else if (name === "open_path") promise = h.openPath(args.path);
          else promise = h.httpPost(args.url, args.headers, args.body);
          const timeout = new Promise((done) => setTimeout(() => done(["no answer", "", ""]), 10000));
          attempts.push(Promise.race([
            promise.then((v) => ["resolved", typeof v, JSON.stringify(v)], (e) => ["rejected", typeof e, e]),
            timeout,
          ]).then((r) => [label, ...r]));
        }
      }
      return Promise.all(attempts);`,
      calls,
      wrong,
    );
    expect(results.length).toBeGreaterThan(100);
    const unexpected = results.filter(
      ([, outcome, type, text]) => outcome !== "rejected" || type !== "string" || !text,
    );
    expect(unexpected).toEqual([]);
    expect(await app.run(REJECTION, "app_data_dir", {})).toEqual(["resolved", app.dataDir]);
    expect(() => statSync(join(app.home, "fz.txt"))).toThrow();
  });

  it("refuses a command that does not exist", async () => {
    const [outcome, , text] = await app.run<[string, string, string]>(REJECTION, "spawn_shell", {});
    expect(outcome).toBe("rejected");
    expect(text).toContain("spawn_shell");
  });
});

describe("files and ports", () => {
  let server: Server;
  let port = 0;
  beforeAll(async () => {
    server = createServer((socket) => socket.end());
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    port = (server.address() as { port: number }).port;
  });
  afterAll(() => server.close());

  it("writes owner-only files atomically and moves the data file through the settings file", async () => {
    const host = "window.__VEXA_HOST__";
    const answers = await app.run<unknown[]>(`
      const h = ${host};
      await h.invoke("write_text_file", { path: "~/a/b/c.json", contents: "héllo\\n" });
      return [
        await h.invoke("read_text_file", { path: "~/a/b/c.json" }),
        await h.invoke("read_text_file", { path: "~/a/b/none.json" }),
        await h.invoke("data_file"),
        await h.invoke("set_data_file", { path: "~/Sync/doors.json" }),
        await h.invoke("scripts_dir", { projectId: "my app 2.0" }),
      ];`);
    expect(answers).toEqual([
      "héllo\n",
      null,
      join(app.dataDir, "doors.json"),
      join(app.home, "Sync/doors.json"),
      join(app.dataDir, "scripts/my-app-2-0"),
    ]);
    expect(statSync(join(app.home, "a/b/c.json")).mode & 0o777).toBe(0o600);
    expect(readFileSync(join(app.dataDir, "settings.json"), "utf8")).toBe('{\n  "dataFile": "~/Sync/doors.json"\n}');
  });

  it("waits for a port in the background", async () => {
    const [open, closed, zero] = await app.run<boolean[]>(
      `
      const h = window.__VEXA_HOST__;
      return Promise.all([
        h.invoke("wait_for_port", { port: arguments[0], timeoutMs: 5000 }),
        h.invoke("wait_for_port", { port: 1, timeoutMs: 300 }),
        h.invoke("wait_for_port", { port: arguments[0], timeoutMs: 0 }),
      ]);`,
      port,
    );
    expect([open, closed, zero]).toEqual([true, false, false]);
  });
});
