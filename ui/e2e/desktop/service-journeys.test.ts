// Two journeys of an opener's background service in the real window: a port
// it waits for is already held by a process of this user (a listener of the
// test), which the panel names and, after two presses, stops (only that one);
// and a service that crashes at once every time, restarted with growing
// pauses until the run gives up (about 31 s of real pauses), while the first
// one's row among the other runs shows its port; and a service that is ready
// only once a line of its output matches a pattern, which holds the next step
// until that line comes (the 180 s time-out of that wait is left to the unit
// tests: a step has no shorter one); and a run that sees the project's .env
// file under the project's own variables.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freePort, launch, writeDataFile, type Desktop } from "./harness";

let app: Desktop;
const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
let heldPort = 0;
let otherPort = 0;
const listeners: ChildProcess[] = [];

// A node child of the test that listens on 127.0.0.1:port; resolves once it does.
function listenOn(port: number): Promise<ChildProcess> {
  const child = spawn(
    process.execPath,
    ["-e", `require("net").createServer().listen(${port}, "127.0.0.1", () => console.log("ready"))`],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  listeners.push(child);
  return new Promise((ready, fail) => {
    child.stdout!.once("data", () => ready(child));
    child.once("exit", (code) => fail(new Error(`the listener on ${port} ended with ${code}`)));
  });
}

const alive = (pid: number) => {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

beforeAll(async () => {
  heldPort = await freePort();
  otherPort = await freePort();
  mkdirSync(join(home, "shop"));
  const server = `'${process.execPath}' -e 'require("net").createServer().listen(${heldPort}, "127.0.0.1")'`;
  writeFileSync(join(home, "shop/.env"), "FROM_FILE=file\nexport SHARED='from the file'\nbroken line\n");
  const dataDir = writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: "~/shop", envFiles: [".env"] }],
    doors: [
      {
        id: "front",
        projectId: "shop",
        kind: "launch",
        title: "Shop front",
        steps: [{ id: "s1", kind: "shell", cmd: server, background: true, waitPort: heldPort }],
      },
      {
        id: "crasher",
        projectId: "shop",
        kind: "launch",
        title: "Crasher",
        steps: [{ id: "s2", kind: "shell", cmd: "echo crashing; exit 1", background: true, restart: "always" }],
      },
      {
        id: "waiter",
        projectId: "shop",
        kind: "launch",
        title: "Waiter",
        steps: [
          {
            id: "s3",
            kind: "shell",
            cmd: "echo compiling; sleep 3; printf '  \\033[32mready\\033[0m in 42 ms\\n'; exec sleep 600",
            background: true,
            waitLine: "ready in \\d+ ms",
          },
          { id: "s4", kind: "shell", cmd: "echo next step" },
        ],
      },
      {
        id: "env",
        projectId: "shop",
        kind: "launch",
        title: "Env check",
        steps: [{ id: "s5", kind: "shell", cmd: 'echo "seen: $FROM_FILE, $SHARED"' }],
      },
    ],
  });
  writeFileSync(join(dataDir, "project-env.json"), JSON.stringify({ shop: { SHARED: "the project's" } }));
  app = await launch({ home });
  await app.driver.findElement(By.xpath('//nav[@aria-label="Projects"]//button[@data-project="shop"]')).click();
}, 60_000);
afterAll(async () => {
  await app?.close();
  for (const child of listeners) child.kill();
  rmSync(home, { recursive: true, force: true });
});

const panelText = () =>
  app.run<string>('return document.querySelector("aside[aria-label=\'Run output\']")?.textContent ?? ""');
const stepText = () =>
  app.run<string>('return document.querySelector("aside[aria-label=\'Run output\'] .run-steps")?.textContent ?? ""');
const until = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, { timeout, interval: 200 });
const door = (title: string) => app.driver.findElement(By.xpath(`//button[@aria-label="${title}"]`));
const panelButton = (name: string) =>
  app.driver.findElement(By.xpath(`//aside[@aria-label="Run output"]//button[normalize-space(.)="${name}"]`));

describe("an opener's service in the real window", { timeout: 180_000 }, () => {
  it("names the process that holds its port and, after two presses, stops only that one and goes on", async () => {
    const holder = await listenOn(heldPort);
    const bystander = await listenOn(otherPort);
    await door("Shop front").click();
    await until(panelText).toContain(`Port ${heldPort} is in use by node (pid ${holder.pid}), started just now`);
    expect(alive(holder.pid!)).toBe(true);

    await panelButton("Stop it and go on").click();
    await panelButton("Click again to stop node").click();
    await until(() => alive(holder.pid!)).toBe(false);
    await until(panelText).toContain(`\u2713 localhost:${heldPort} is up`);
    expect(await panelText()).toContain(`\u25A0 stopped node (pid ${holder.pid}): port ${heldPort} is free`);
    expect(await stepText()).toMatch(/running$/);
    expect(alive(bystander.pid!)).toBe(true);
  });

  it("restarts a service that crashes at once, 1+2+4+8+16 s apart, and then gives up", async () => {
    await door("Crasher").click();
    const label = "echo crashing; exit 1";
    // The service of the first journey still runs: its row among the other runs shows its port.
    const otherLoad = () =>
      app.run<string>(
        `return document.querySelector("[aria-label='Ports and load of Shop front']")?.textContent ?? ""`,
      );
    const switcher = () =>
      app.driver.findElement(
        By.xpath(`//aside[@aria-label="Run output"]//button[starts-with(normalize-space(.), "Other runs")]`),
      );
    await (await switcher()).click();
    await until(otherLoad).toContain(`localhost:${heldPort}`);
    await (await switcher()).click();
    // The step counts its restarts (which one is on screen depends on how long the checks above took).
    await until(stepText).toMatch(/restarted [1-5]\u00D7/);
    await until(panelText, 90_000).toContain(`\u2717 ${label} kept crashing: gave up after 5 restarts`);
    const text = await panelText();
    for (const pause of ["1.0s", "2.0s", "4.0s", "8.0s", "16.0s"]) {
      expect(text).toContain(`\u21BB ${label} ended with exit 1: restarting in ${pause}`);
    }
    // Its output, six times (the label and the give-up line go on with ";" and ":").
    expect(text.match(/crashing(?![;:])/g)).toHaveLength(6);
    expect(await stepText()).toContain("restarted 5\u00D7");
    expect(
      await app.run<string>(
        "return document.querySelector(\"aside[aria-label='Run output'] .run-head .run-badge\")?.textContent",
      ),
    ).toBe("failed");
  });

  it("holds the next step until a line of the service's output matches its pattern", async () => {
    await door("Waiter").click();
    await until(stepText).toContain("waiting for a line matching /ready in \\d+ ms/");
    await until(panelText).toContain("compiling");
    expect(await panelText()).not.toContain("$ echo next step");
    await until(panelText).toContain("$ echo next step");
    const text = await panelText();
    const ready = text.indexOf("\u2713 ready: ready in 42 ms");
    expect(ready).toBeGreaterThan(text.indexOf("\u2026 waiting for a line matching /ready in \\d+ ms/"));
    expect(text.indexOf("$ echo next step")).toBeGreaterThan(ready);
    expect(await stepText()).toMatch(/running/);
  });

  it("gives a run the .env file's variables under the project's own, naming the line it skipped", async () => {
    await door("Env check").click();
    await until(panelText).toContain("seen: file, the project's");
    expect(await panelText()).toContain("\u00B7 .env:3: not a KEY=value line, skipped");
  });
});
