// A long log in the real window: a script door prints 100,000 numbered
// lines; the panel searches its whole file for a line that left memory long
// ago, steps to the next match and filters; times lead the lines once turned
// on, and still do after a restart, where the run is chosen from "Earlier
// runs" and read back to its first line.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-logsearch-"));
let app: Desktop | undefined;
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const PANEL = "aside[aria-label='Run output']";
const until = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 60_000, interval: 200 });
const inPanel = (css: string) => app!.driver.findElement(By.css(`${PANEL} ${css}`));
// The rows of the log that shows (views it covers lie hidden under it).
const rows = () =>
  app!.run<string[]>(
    `const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered])");
     const log = layers[layers.length - 1];
     return [...(log?.querySelectorAll(".log-line") ?? [])].map((row) => row.textContent);`,
  );
const count = () => app!.run<string>(`return document.querySelector("${PANEL} .log-search-count")?.textContent ?? ""`);
const current = () =>
  app!.run<string>(`return document.querySelector("${PANEL} .log-line.log-current")?.textContent ?? ""`);
const badge = () => app!.run<string>(`return document.querySelector("${PANEL} .run-badge")?.textContent ?? ""`);

it("searches, filters and reads back a 100,000-line log, with times kept across a restart", async () => {
  const code = join(home, "code");
  mkdirSync(code, { recursive: true });
  // The first run prints 100,000 lines, later ones a few.
  const script = join(code, "count.mjs");
  writeFileSync(
    script,
    `import { existsSync, writeFileSync } from "node:fs";
     const again = existsSync("ran");
     writeFileSync("ran", "");
     const lines = [];
     for (let i = 1; i <= (again ? 3 : 100000); i++) lines.push("line " + i);
     console.log(lines.join("\\n"));\n`,
  );
  writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: code }],
    doors: [{ id: "count-door", projectId: "shop", kind: "script", title: "Count", file: script }],
  });

  app = await launch({ home });
  const card = By.css('button[aria-label="Count"]');
  await until(async () => (await app!.driver.findElements(card)).length).toBeGreaterThan(0);
  await app.driver.findElement(card).click();
  await until(badge).toBe("done");
  // The finished run shows its whole file, at its end.
  await until(async () => (await rows()).includes("line 100000")).toBe(true);
  expect(await app.run<boolean>(`return !!document.querySelector("${PANEL} .log-window")`)).toBe(true);

  // Control+F in the log, a line long gone from memory, the next match, the filter.
  await inPanel(".run-log-layer:not([data-covered]) [role='log']").click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
  const field = await inPanel("input[aria-label='Search the log']");
  expect(await app.run<boolean>("return document.activeElement?.getAttribute('aria-label') === 'Search the log'")).toBe(
    true,
  );
  await field.sendKeys("LINE 1234");
  await until(count).toBe("1 of 11");
  await until(current).toBe("line 1234");
  await inPanel("button[aria-label='Next match']").click();
  await until(current).toBe("line 12340");
  expect(await count()).toBe("2 of 11");
  await app.driver.findElement(By.xpath("//label[normalize-space()='Filter']")).click();
  await until(async () => (await rows()).slice(0, 3)).toEqual([
    // Numbered by their line in the file, whose first line is the command; a "⋯" row between groups.
    "1235line 1234",
    "\u22ef",
    "12341line 12340",
  ]);
  await field.sendKeys(Key.ESCAPE);
  await until(async () => app!.run<boolean>(`return !document.querySelector("${PANEL} [role='search']")`)).toBe(true);
  await until(async () => (await rows()).includes("line 100000")).toBe(true);

  // Times lead every line once turned on.
  await inPanel("button[aria-pressed]").click();
  await until(async () => (await rows()).some((row) => /^\d\d:\d\d:\d\d\.\d{3}line 100000$/.test(row))).toBe(true);

  // A second, short run; after a restart the first is chosen from "Earlier runs" and read to its first line.
  await app.driver.findElement(card).click();
  await until(async () => (await rows()).some((row) => row.endsWith("line 3"))).toBe(true);
  await until(badge).toBe("done");
  await app.close();
  app = await launch({ home });
  await until(async () => (await rows()).at(-1) ?? "").toMatch(/^\d\d:\d\d:\d\d\.\d{3}/);
  expect(await inPanel("button[aria-pressed]").getAttribute("aria-pressed")).toBe("true");
  await inPanel(".run-switcher-button").click();
  await inPanel("section[aria-label='Earlier runs'] .run-other").click();
  await until(async () => (await rows()).some((row) => row.endsWith("line 100000"))).toBe(true);
  await app.run(
    `const log = document.querySelector("${PANEL} .run-log-layer:not([data-covered]) .log-window");
     log.scrollTop = 0;`,
  );
  await until(async () => (await rows()).slice(1, 2)).toEqual([expect.stringMatching(/^\d\d:\d\d:\d\d\.\d{3}line 1$/)]);
}, 300_000);
