// Runs kept across restarts in the real window: a script door prints 5,000
// lines and fails; its log file holds every line, owner-only; after the app
// is closed and started again on the same data folder, the panel shows that
// run with the end of its log, read from disk.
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

  const folder = join(dataDir, "runs");
  const [file] = readdirSync(folder);
  expect(statSync(folder).mode & 0o777).toBe(0o700);
  expect(statSync(join(folder, file!)).mode & 0o777).toBe(0o600);
  await until("the whole log on disk", async () => readFileSync(join(folder, file!), "utf8").includes("\u2717 exit 3"));
  const records = readFileSync(join(folder, file!), "utf8").trimEnd().split("\n");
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
