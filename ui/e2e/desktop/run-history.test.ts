// Runs kept across restarts in the real window: a script door prints 5,000
// lines and fails; its log file holds every line, owner-only; after the app
// is closed and started again on the same data folder, the panel shows that
// run with the end of its log, read from disk. Then, with a budget of 1 MB, a
// run printing far more keeps its last lines and says how many were dropped.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-history-"));
let app: Desktop | undefined;
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const panelText = () =>
  app!.driver.findElement(By.css("aside[aria-label='Run output']")).then((panel) => panel.getText());

async function until(what: string, check: () => Promise<boolean>) {
  await app!.driver.wait(async () => check().catch(() => false), 60_000, what);
}

it("keeps every line on disk and shows the last run again after a restart", async () => {
  const script = join(home, "code/count.mjs");
  mkdirSync(join(home, "code"), { recursive: true });
  writeFileSync(script, 'for (let i = 1; i <= 5000; i++) console.log("line " + i);\nprocess.exit(3);\n');
  const dataDir = writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: join(home, "code") }],
    doors: [{ id: "count-door", projectId: "shop", kind: "script", title: "Count", file: script }],
  });

  app = await launch({ home });
  await until(
    "the card",
    async () => (await app!.driver.findElements(By.css('button[aria-label="Count"]'))).length > 0,
  );
  await app.driver.findElement(By.css('button[aria-label="Count"]')).click();
  await until("the run failed", async () => (await panelText()).includes("failed"));

  // The run's folder holds its log in one segment so far, named for its first record.
  const runs = join(dataDir, "runs");
  const [run] = readdirSync(runs);
  const folder = join(runs, run!);
  const file = "000000000000.log";
  expect(readdirSync(folder)).toEqual([file]);
  for (const owned of [runs, folder]) expect(statSync(owned).mode & 0o777).toBe(0o700);
  expect(statSync(join(folder, file)).mode & 0o777).toBe(0o600);
  await until("the whole log on disk", async () => readFileSync(join(folder, file), "utf8").includes("\u2717 exit 3"));
  const records = readFileSync(join(folder, file), "utf8").trimEnd().split("\n");
  const out = records.map((record) => record.split("\t")).filter(([, source]) => source === "stdout");
  expect(out.map(([, , text]) => text)).toEqual(Array.from({ length: 5000 }, (_, i) => `line ${i + 1}`));
  expect(records[0]).toMatch(/^\d{13}\tapp-cmd\t\$ node /);

  await app.close();
  app = await launch({ home });
  await until("the run shown again", async () => (await panelText()).includes("line 5000"));
  const text = await panelText();
  expect(text).toMatch(/count/i);
  expect(text).toContain("failed");
  expect(text).toContain("\u2717 exit 3");
}, 300_000);

it("keeps run logs within their budget while a run prints, and says how many lines were dropped", async () => {
  const script = join(home, "code/flood.mjs");
  writeFileSync(script, 'for (let i = 1; i <= 200000; i++) console.log("flood line " + i);\n');
  writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: join(home, "code") }],
    doors: [{ id: "flood-door", projectId: "shop", kind: "script", title: "Flood", file: script }],
  });
  await app?.close();
  app = await launch({ home });
  await app.run('localStorage.setItem("vexa-home:run-log-budget-mb", "1");');
  await until(
    "the card",
    async () => (await app!.driver.findElements(By.css('button[aria-label="Flood"]'))).length > 0,
  );
  await app.driver.findElement(By.css('button[aria-label="Flood"]')).click();
  await until(
    "the run done",
    async () => (await panelText()).includes("flood line 200000") && (await panelText()).includes("done"),
  );
  await until("the note", async () =>
    /The first [\d,]+ lines were dropped to keep run logs within 1 MB\./.test(await panelText()),
  );
  const dropped = Number(/The first ([\d,]+) lines/.exec(await panelText())![1]!.replaceAll(",", ""));
  expect(dropped).toBeGreaterThan(150_000);
  await app.screenshot("log-dropped");
}, 300_000);
