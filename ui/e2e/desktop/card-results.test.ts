// A door's last run on its card, in the real window: a failed script's card
// says so in the error colour and its project is marked in the sidebar; after
// a restart of the app, the card of a door that was not shown before opens
// that door's last run from disk, headed with its date, without running it.
// Screenshots of both go to build/screenshots/.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-cards-"));
let app: Desktop | undefined;
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 30_000, interval: 100 });
// What the card of a door says of its last run, and its colour.
const lastRun = (title: string) =>
  app!.run<{ text: string; color: string } | null>(
    `const button = document.querySelector('button[aria-label$=": show the last run of ' + arguments[0] + '"]');
     return button && { text: button.textContent, color: getComputedStyle(button).color };`,
    title,
  );
const panel = () =>
  app!.run<{ heading: string; log: string }>(
    `const panel = document.querySelector("aside[aria-label='Run output']");
     return { heading: panel?.querySelector("h2")?.textContent ?? "", log: panel?.querySelector("[role=log]")?.textContent ?? "" };`,
  );

it("shows a failure on the card and opens any door's last run from its card after a restart", async () => {
  const code = join(home, "code");
  mkdirSync(code, { recursive: true });
  writeFileSync(
    join(code, "deploy.mjs"),
    'console.log("deploying preview"); console.error("Error: preview deploy failed: 502 from upstream"); process.exit(3);\n',
  );
  writeFileSync(join(code, "build.mjs"), 'console.log("built in 3 steps");\n');
  const dataDir = writeDataFile(home, {
    projects: [
      { id: "shop", title: "Shop", path: code },
      { id: "blog", title: "Blog" },
    ],
    doors: [
      { id: "deploy", projectId: "shop", kind: "script", title: "Deploy", file: join(code, "deploy.mjs") },
      { id: "build", projectId: "shop", kind: "script", title: "Build", file: join(code, "build.mjs") },
    ],
  });

  app = await launch({ home });
  await until(async () => (await app!.driver.findElements(By.css('button[aria-label="Deploy"]'))).length).toBe(1);
  await app.driver.findElement(By.css('button[aria-label="Deploy"]')).click();
  await until(async () => (await lastRun("Deploy"))?.text).toBe("Failed \u00B7 just now");
  const danger = await app.run<string>(
    `const probe = document.createElement("span"); probe.style.color = "var(--danger)"; document.body.append(probe);
     const color = getComputedStyle(probe).color; probe.remove(); return color;`,
  );
  expect((await lastRun("Deploy"))?.color).toBe(danger);
  const marks = await app.run<string[]>(
    `return [...document.querySelectorAll("nav[aria-label='Projects'] .sidebar-project")].map(
       (row) => row.querySelector("[role=img]")?.getAttribute("aria-label") ?? "");`,
  );
  expect(marks).toEqual(["a run failed", ""]);
  await app!.screenshot("card-failed");

  await app.driver.findElement(By.css('button[aria-label="Build"]')).click();
  await until(async () => (await lastRun("Build"))?.text).toBe("just now");
  await until(async () => (await panel()).log).toContain("built in 3 steps");
  await app.close();

  const logs = () => readdirSync(join(dataDir, "runs")).sort();
  const before = logs();
  app = await launch({ home });
  await until(async () => (await panel()).log).toContain("built in 3 steps");
  await until(async () => (await lastRun("Deploy"))?.text).toMatch(/^Failed \u00B7 /);
  await app.driver.findElement(By.css('button[aria-label$=": show the last run of Deploy"]')).click();
  await until(async () => (await panel()).log).toContain("Error: preview deploy failed: 502 from upstream");
  const { heading } = await panel();
  expect(heading).not.toMatch(/Last run|Now running/);
  expect(heading).toContain(String(new Date().getFullYear()));
  // Nothing ran: no new log, and the card still tells of the failure.
  expect(logs()).toEqual(before);
  expect((await lastRun("Deploy"))?.text).toMatch(/^Failed/);
  await app!.screenshot("card-last-run-after-restart");
}, 180_000);
