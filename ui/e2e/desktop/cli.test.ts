// The command line against the real window: it lists the window's doors,
// starts them as a click does (the run shows in the panel, marked as started
// from the command line), waits for a run with its exit status, reads and
// searches the kept log, stops a service, and refuses a name that means
// several doors with the candidates.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cli, launchWithDoors, panelText, type ControlWindow } from "./controlFixture";

let w: ControlWindow;

beforeAll(async () => {
  w = await launchWithDoors();
}, 60_000);
afterAll(async () => {
  await w?.close();
});

const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 20_000, interval: 100 });

describe("the command line", { timeout: 90_000 }, () => {
  it("lists the doors as a table and as JSON", async () => {
    const table = await cli(w.env, "list");
    expect(table).toMatchObject({ code: 0, stderr: "" });
    expect(table.stdout.split("\n")[0]).toMatch(/^PROJECT +TITLE +KIND +STATE +ID$/);
    expect(table.stdout).toMatch(/\nShop +Break +launch +idle +break\n/);
    const json = await cli(w.env, "--json", "list");
    expect(json.code).toBe(0);
    expect(JSON.parse(json.stdout)).toContainEqual({
      id: "serve",
      title: "Serve",
      project: "Shop",
      projectId: "shop",
      kind: "launch",
      state: "idle",
    });
  });

  it("refuses a name that means several doors, or none, with the doors it could mean (exit 2)", async () => {
    const twice = await cli(w.env, "run", "Say hello");
    expect(twice).toMatchObject({ code: 2, stdout: "" });
    expect(twice.stderr).toBe(
      'vexa-home: "Say hello" names 2 doors: name one as Project/Title or by its id\n' +
        "Doors it could mean:\n  Shop/Say hello  (hello)\n  Blog/Say hello  (blog-hello)\n",
    );
    expect((await cli(w.env, "logs", "nothing-like-it")).code).toBe(2);
    expect(await panelText(w.app)).toContain(
      "Click a project opener or a script and its steps and output show up here.",
    );
  });

  it("runs a door as a click does: the window shows the run, marked as started from the command line", async () => {
    const ran = await cli(w.env, "run", "Shop/Say hello");
    expect(ran.code).toBe(0);
    const runId = ran.stdout.trim();
    expect(runId).toMatch(/^[0-9a-f-]{36}$/);
    await until(() => panelText(w.app)).toContain("started from the command line");
    await until(() => panelText(w.app)).toContain("world");
    await w.app.screenshot("cli-run");
    await until(async () => (await cli(w.env, "logs", runId)).stdout).toBe("$ echo hello; echo world\nhello\nworld\n");
  });

  it("with --wait prints the run's lines and exits 1 when it fails, 0 when it succeeds", async () => {
    const failed = await cli(w.env, "run", "--wait", "Break");
    expect(failed).toMatchObject({ code: 1, stdout: "$ echo oops; exit 3\noops\n\u2717 exit 3\n" });
    const done = await cli(w.env, "run", "blog-hello", "--wait");
    expect(done).toMatchObject({ code: 0, stdout: "$ echo blog\nblog\n" });
  });

  it("reads the last lines, searches them, and says when no run is kept", async () => {
    expect(await cli(w.env, "logs", "Break", "--lines", "2")).toMatchObject({
      code: 0,
      stdout: "oops\n\u2717 exit 3\n",
    });
    expect(await cli(w.env, "logs", "--search", "OOPS", "Break")).toMatchObject({
      code: 0,
      stdout: "1: $ echo oops; exit 3\n2: oops\n",
    });
    expect(await cli(w.env, "logs", "Break", "--search=^o+ps$", "--regex")).toMatchObject({
      code: 0,
      stdout: "2: oops\n",
    });
    expect(await cli(w.env, "logs", "Serve")).toMatchObject({
      code: 1,
      stderr: 'vexa-home: "Serve" has not run yet\n',
    });
  });

  it("shows a service's port in the status and stops it", async () => {
    expect((await cli(w.env, "run", "Serve")).code).toBe(0);
    await until(async () => (await cli(w.env, "status")).stdout).toContain(`ports ${w.port}`);
    const stopped = await cli(w.env, "stop", "Serve");
    expect(stopped.stdout).toMatch(/^Stopped Serve \(run [0-9a-f-]{36}\)\n$/);
    expect((await cli(w.env, "status")).stdout).toBe("Nothing is running.\n");
    expect(await cli(w.env, "stop", "Serve")).toMatchObject({
      code: 1,
      stderr: "vexa-home: Serve is not running (its last run stopped)\n",
    });
  });

  it("answers usage mistakes with exit 2 before reaching the window", async () => {
    for (const args of [["run"], ["list", "extra"], ["logs", "x", "--lines", "none"], ["jump"], ["list", "--color"]]) {
      const ran = await cli(w.env, ...args);
      expect(ran.code, args.join(" ")).toBe(2);
      expect(ran.stderr, args.join(" ")).toMatch(/\(see vexa-home --help\)\n$/);
    }
    expect((await cli(w.env, "--help")).stdout).toContain("run <door> [--wait]");
  });
});
