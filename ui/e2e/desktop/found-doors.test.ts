// Commands a project folder's own files name, offered as doors in the real
// window: a package.json whose dev script runs a stand-in dev server named
// like the real one, a Makefile and a Procfile. Two of them are added, run
// from their cards, and shown as added when the offer is opened again; then
// the Procfile's entry is added as a service and runs in the background.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, type Desktop } from "./harness";

// The port the dev script's server listens on when it is told none.
const DEV_PORT = 5173;

let app: Desktop;
let folder: string;

const quote = (text: string) => (text.includes('"') ? `'${text}'` : `"${text}"`);
const button = (name: string, inDialog = false) =>
  app.driver.findElement(
    By.xpath(
      `${inDialog ? '//*[@role="dialog"]' : ""}//button[@aria-label=${quote(name)} or (not(@aria-label) and normalize-space(.)=${quote(name)})]`,
    ),
  );
const byId = (id: string) => app.driver.findElement(By.id(id));
const hash = () => app.run<string>("return location.hash");
const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 20_000, interval: 100 });
async function type(id: string, keys: string) {
  const field = await byId(id);
  await field.click();
  await field.sendKeys(keys);
}
async function addProject(title: string, path: string) {
  await button("Add project").click();
  await type("project-title", title);
  await type("project-path", path);
  await button("Add project", true).click();
}

// The offer's rows as the dialog shows them: name, command, state, and the check box.
const offered = () =>
  app.run<Array<{ name: string; cmd: string; state: string; checked: boolean; disabled: boolean }>>(
    `return [...document.querySelectorAll("[role=dialog] .found-row")].map((row) => ({
       name: row.querySelector(".found-name").textContent,
       cmd: row.querySelector(".found-cmd").textContent,
       state: row.querySelector(".found-state").textContent,
       checked: row.querySelector("input").checked,
       disabled: row.querySelector("input").disabled,
     }));`,
  );
const tick = async (name: string) =>
  app.driver
    .findElement(
      By.xpath(`//*[@role="dialog"]//label[.//*[@class="found-name" and normalize-space(.)=${quote(name)}]]`),
    )
    .click();

const panel = () =>
  app.run<{ badge: string; steps: Array<{ status: string; label: string }>; log: string }>(
    `const panel = document.querySelector("aside[aria-label='Run output']");
     return {
       badge: panel?.querySelector(".run-badge")?.textContent ?? "",
       steps: [...(panel?.querySelectorAll(".run-steps .step-row") ?? [])].map((row) => ({
         status: row.dataset.status,
         label: row.querySelector(".step-label").textContent,
       })),
       log: panel?.querySelector(".log-view")?.textContent ?? "",
     };`,
  );

const portOpen = (port: number) =>
  new Promise<boolean>((answer) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), answer(true)));
    socket.once("error", () => answer(false));
  });
const serverPid = () => {
  const file = join(folder, "vite.pid");
  return existsSync(file) ? Number(readFileSync(file, "utf8")) : 0;
};

beforeAll(async () => {
  if (await portOpen(DEV_PORT)) throw new Error(`port ${DEV_PORT} is taken: the stand-in dev server needs it`);
  app = await launch();
  folder = join(app.home, "web");
  mkdirSync(join(folder, "node_modules/.bin"), { recursive: true });
  writeFileSync(join(folder, "package.json"), JSON.stringify({ name: "web", scripts: { dev: "vite" } }, null, 2));
  writeFileSync(join(folder, "Makefile"), ".PHONY: test lint\ntest:\n\techo tests ran > test.out\nlint:\n\ttrue\n");
  writeFileSync(join(folder, "Procfile"), "worker: node worker.js\n");
  writeFileSync(
    join(folder, "worker.js"),
    'require("fs").writeFileSync("worker.out", "up");\nsetTimeout(() => process.exit(0), 60000);\n',
  );
  // The stand-in for the dev server the script names: it serves on the usual
  // port until stopped, and gives up on its own after a minute.
  const vite = join(folder, "node_modules/.bin/vite");
  writeFileSync(
    vite,
    `#!/usr/bin/env node
require("fs").writeFileSync("vite.pid", String(process.pid));
setTimeout(() => process.exit(9), 60000).unref();
require("http").createServer((q, s) => s.end("up")).listen(${DEV_PORT}, "127.0.0.1");
`,
  );
  chmodSync(vite, 0o755);

  const settled = (check: () => Promise<boolean>) => app.driver.wait(check, 20_000);
  await settled(async () => (await app.driver.findElements(By.css('button[aria-label="Add project"]'))).length > 0);
  await addProject("Web", folder);
  await settled(async () => (await hash()) === "#/p/web");
}, 90_000);

afterAll(async () => {
  const pid = folder ? serverPid() : 0;
  if (pid) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  await app?.close();
});

describe("doors found in the project's files", { timeout: 120_000 }, () => {
  it("offers the four commands, adds dev and test as openers that run, and shows both as added afterwards", async () => {
    await until(async () => (await app.driver.findElements(By.css(".first-door .found-offer"))).length).toBe(1);
    await button("Found 4 commands").click();
    expect(await offered()).toEqual([
      {
        name: "dev",
        cmd: "npm run dev",
        state: `keeps running · localhost:${DEV_PORT}`,
        checked: false,
        disabled: false,
      },
      { name: "test", cmd: "make test", state: "", checked: false, disabled: false },
      { name: "lint", cmd: "make lint", state: "", checked: false, disabled: false },
      { name: "worker", cmd: "node worker.js", state: "keeps running", checked: false, disabled: false },
    ]);
    // Drawn once the dialog has faded in.
    await until(() => app.run<string>("return getComputedStyle(document.querySelector('.modal-layer')).opacity")).toBe(
      "1",
    );
    await app.screenshot("found-doors");
    await tick("dev");
    await tick("test");
    await button("Add 2 doors", true).click();
    await until(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length).toBe(0);

    // Both doors are in the data file, after the doors that were there.
    await until(() => {
      const data = JSON.parse(readFileSync(join(app.dataDir, "doors.json"), "utf8"));
      return data.doors
        .filter((door: { projectId: string }) => door.projectId === "web")
        .map(({ title, kind, steps }: { title: string; kind: string; steps: Array<Record<string, unknown>> }) => ({
          title,
          kind,
          steps: steps.map(({ id: _id, ...step }) => step),
        }));
    }).toEqual([
      {
        title: "dev",
        kind: "launch",
        steps: [{ kind: "shell", cmd: "npm run dev", background: true, waitPort: DEV_PORT }],
      },
      { title: "test", kind: "launch", steps: [{ kind: "shell", cmd: "make test" }] },
    ]);

    await button("test").click();
    await until(panel).toMatchObject({ badge: "done", steps: [{ status: "done", label: "make test" }] });
    expect(readFileSync(join(folder, "test.out"), "utf8")).toBe("tests ran\n");

    await button("dev").click();
    await until(panel).toMatchObject({ badge: "live", steps: [{ status: "bg", label: "npm run dev" }] });
    await until(async () => (await panel()).log).toContain(`\u2713 localhost:${DEV_PORT} is up`);
    expect(await portOpen(DEV_PORT)).toBe(true);

    await button("Found 4 commands").click();
    expect((await offered()).map(({ name, state, checked, disabled }) => [name, state, checked, disabled])).toEqual([
      ["dev", "added", true, true],
      ["test", "added", true, true],
      ["lint", "", false, false],
      ["worker", "keeps running", false, false],
    ]);
    expect(await button("Add 0 doors", true).isEnabled()).toBe(false);
    await tick("worker");
    await button("Add 1 door", true).click();
    await until(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length).toBe(0);
    await until(() => {
      const data = JSON.parse(readFileSync(join(app.dataDir, "doors.json"), "utf8"));
      return data.doors.find((door: { title: string }) => door.title === "worker")?.steps?.[0]?.background;
    }).toBe(true);

    const stop = () =>
      app.driver.findElement(By.xpath(`//aside[@aria-label="Run output"]//button[normalize-space(.)="Stop"]`)).click();
    await stop();
    await until(async () => (await panel()).badge).toBe("stopped");
    await until(() => portOpen(DEV_PORT)).toBe(false);

    // The Procfile's entry keeps running as a service.
    await button("worker").click();
    await until(panel).toMatchObject({ badge: "live", steps: [{ status: "bg", label: "node worker.js" }] });
    await until(() => existsSync(join(folder, "worker.out"))).toBe(true);
    await stop();
    await until(async () => (await panel()).badge).toBe("stopped");
  });

  it("skips a named pipe called Makefile and a package.json of 2 MB, each with one line, and offers the rest", async () => {
    const odd = join(app.home, "odd");
    mkdirSync(odd);
    execFileSync("mkfifo", [join(odd, "Makefile")]);
    writeFileSync(join(odd, "package.json"), JSON.stringify({ scripts: { dev: "vite" }, pad: "x".repeat(2 << 20) }));
    writeFileSync(join(odd, "Procfile"), "web: node server.js\n");
    await addProject("Odd", odd);
    await until(hash).toBe("#/p/odd");
    await until(async () => (await app.driver.findElements(By.css(".first-door .found-offer"))).length).toBe(1);
    await button("Found 1 command").click();
    expect(await offered()).toEqual([
      { name: "web", cmd: "node server.js", state: "keeps running", checked: false, disabled: false },
    ]);
    const notes = await app.run<string[]>(
      `return [...document.querySelectorAll("[role=dialog] .found-note")].map((note) => note.textContent);`,
    );
    expect(notes.sort()).toEqual([
      `Could not read ${odd}/Makefile: not a regular file`,
      `Could not read ${odd}/package.json: File too large`,
    ]);
    await button("Cancel", true).click();
  });
});
