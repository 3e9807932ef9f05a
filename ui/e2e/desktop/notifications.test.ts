// Notifications about runs, in the real window, against a stand-in for the
// desktop's notification service on a private session bus: a run that fails
// while the window is in the background is told about once, with the app's
// name, icon and the webhook's text; a click on it brings the window back and
// shows the run; a failure while the window has the focus is not told about.
// The window loads the UI from the dev server, so the modules imported here
// are the app's own.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import x11 from "x11";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Door, Project } from "../../src/doors/model";
import { binary, launch, startDevServer, type Desktop } from "./harness";

const standIn = resolve(binary, "../tests/notification_stand_in");

let devServer: { close(): Promise<void> } | undefined;
let service: ChildProcess;
let app: Desktop;
let folder: string;
let address = "";
const record = () => join(folder, "notifications.jsonl");

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "vexa-notify-e2e-"));
  // A group of its own: the bus, the stand-in and what the bus starts for the app end together.
  service = spawn("dbus-run-session", ["--", standIn, record()], {
    stdio: ["ignore", "pipe", "ignore"],
    detached: true,
  });
  const lines = createInterface({ input: service.stdout! });
  address = await new Promise<string>((ready, fail) => {
    lines.once("line", (line) => ready(line.replace(/^ready /, "")));
    service.once("exit", (code) => fail(new Error(`the stand-in service exited with ${code}`)));
  });
  devServer = await startDevServer();
  app = await launch({ dev: true, env: { DBUS_SESSION_BUS_ADDRESS: address } });
}, 60_000);
afterAll(async () => {
  await app?.close();
  await devServer?.close();
  if (service?.pid) process.kill(-service.pid, "SIGTERM");
  rmSync(folder, { recursive: true, force: true });
});

const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 20_000, interval: 100 });
const calls = (): Array<Record<string, unknown>> =>
  existsSync(record())
    ? readFileSync(record(), "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line))
    : [];
const focused = () => app.run<boolean>("return document.hasFocus()");

// Takes the X input focus away from every window, as a click into another
// application would.
async function focusElsewhere(): Promise<void> {
  const display = await new Promise<{
    client: { SetInputFocus(wid: number, revertTo: number): void; close(): void };
    screen: Array<{ root: number }>;
  }>((done, fail) => x11.createClient((error: unknown, display: never) => (error ? fail(error) : done(display))));
  display.client.SetInputFocus(display.screen[0]!.root, 1);
  await until(focused).toBe(false);
  display.client.close();
}

/** Runs a door in the window to its end; its run's id. */
const runToEnd = (door: Door, project: Project) =>
  app.run<string>(
    `const [door, project] = arguments;
     const { activateDoor } = await import("/src/run/activate.ts");
     const { getRegistry, latestRunOfDoor } = await import("/src/run/registry.ts");
     await activateDoor(door, project);
     return latestRunOfDoor(getRegistry().runs, door.id).id;`,
    door,
    project,
  );

it(
  "tells about a run that failed in the background, once, and shows it when clicked; not while focused",
  { timeout: 120_000 },
  async () => {
    mkdirSync(join(app.home, "jobs"));
    writeFileSync(
      join(app.home, "jobs/fail.mjs"),
      `console.log("trying"); console.error("Error: preview deploy failed: 502 from upstream"); process.exitCode = 3;`,
    );
    // The project and the doors are the store's: a notification names them as the store holds them.
    const added = await app.run<{ project: Project; doors: Door[] }>(
      `const { doorStore } = await import("/src/doors/store.ts");
     const project = doorStore.addProject({ title: "Shop Front" });
     const doors = arguments[0].map((title) =>
       doorStore.addDoor({
         projectId: project.id,
         kind: "script",
         title,
         file: "~/jobs/fail.mjs",
         retry: { count: 1, delay: "0" },
       }),
     );
     return { project, doors };`,
      ["Failing while watched", "Failing job"],
    );
    const project = added.project;
    const [watched, failing] = added.doors as [Door, Door];

    // With the focus, a failure is not told about.
    await until(focused).toBe(true);
    await runToEnd(watched, project);

    // In the background, it is: one call, with the app's name and icon and the error webhook's text.
    await focusElsewhere();
    const runId = await runToEnd(failing, project);
    await until(() => calls().length).toBe(1);
    expect(calls()[0]).toMatchObject({
      appName: "VEXA Home",
      appIcon: "dev.vexa.home",
      desktopEntry: "dev.vexa.home",
      summary: "VEXA Home",
      body: "\u2717 Shop Front / Failing job failed after 2 attempts: exit 3\nError: preview deploy failed: 502 from upstream",
      actions: ["default", "Show"],
      image: { width: 128, height: 128, channels: 4, bytes: 128 * 128 * 4 },
    });

    // A click on it brings the window back and shows the run on its project's page.
    await app.run("location.hash = '#/settings'; return null;");
    const click = spawn("gdbus", [
      "call",
      "--address",
      address,
      "--dest",
      "org.freedesktop.Notifications",
      "--object-path",
      "/org/freedesktop/Notifications",
      "--method",
      "dev.vexa.StandIn.Click",
      "1",
    ]);
    await new Promise((done) => click.once("exit", done));
    await until(focused).toBe(true);
    await until(() => app.run<string>("return location.hash")).toBe("#/p/shop-front");
    const selected = await app.run<string | null>(
      `const { getRegistry } = await import("/src/run/registry.ts");
     return getRegistry().selectedId;`,
    );
    expect(selected).toBe(runId);

    // Still one call: the run that failed while the window had the focus told no one.
    expect(calls()).toHaveLength(1);
  },
);
