// Restarting a run in the real window, as a person would: Control+R with the
// run panel focused, then the launcher's Restart action. Each restart ends the
// old process before the door runs again.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

let app: Desktop;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
  // Prints its pid, then ticks until it is stopped; gives up on its own after a minute.
  mkdirSync(join(home, "ticker"));
  writeFileSync(
    join(home, "ticker/tick.mjs"),
    `console.log("pid " + process.pid); setInterval(() => {}, 1000); setTimeout(() => process.exit(9), 60000);`,
  );
  writeDataFile(home, {
    projects: [{ id: "ticker", title: "Ticker", path: "~/ticker" }],
    doors: [{ id: "tick-door", projectId: "ticker", kind: "script", title: "Tick", file: "~/ticker/tick.mjs" }],
  });
  app = await launch({ home });
}, 60_000);
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 20_000, interval: 100 });
const processAlive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};
// The shown run's badge and the pid its log printed.
const panel = () =>
  app.run<{ badge: string; pid: number }>(
    `const panel = document.querySelector("aside[aria-label='Run output']");
     const log = panel?.querySelector(".log-view")?.textContent ?? "";
     return {
       badge: panel?.querySelector(".run-head .run-badge")?.textContent ?? "",
       pid: Number(/pid (\\d+)/.exec(log)?.[1] ?? 0),
     };`,
  );
// The badges of the other runs, in the list the panel's switcher opens (closed again after).
const otherBadges = async () => {
  await app.driver.findElement(By.xpath("//button[starts-with(normalize-space(.), 'Other runs')]")).click();
  const badges = await app.run<string[]>(
    `return [...document.querySelectorAll(".run-switcher-list .run-others .run-badge")].map((badge) => badge.textContent);`,
  );
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  return badges;
};
// The pid of a live run's process once the log shows it (it is drawn a frame after the run shows).
const livePid = async (before = 0) => {
  let pid = 0;
  await until(async () => {
    const shown = await panel();
    pid = shown.badge === "live" && shown.pid !== before ? shown.pid : 0;
    return pid > 0;
  }).toBe(true);
  return pid;
};

it("restarts a live run with Control+R in the panel and from the launcher", { timeout: 120_000 }, async () => {
  await app.driver.wait(async () => (await app.driver.findElements(By.css(".door"))).length > 0, 20_000);
  await app.driver.findElement(By.css(`button[aria-label="Tick"]`)).click();
  const first = await livePid();

  // A press on the panel's title gives it the focus; Control+R restarts the shown run.
  await app.driver.findElement(By.css("aside[aria-label='Run output'] .run-title")).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys("r").keyUp(Key.CONTROL).perform();
  await until(() => processAlive(first)).toBe(false);
  const second = await livePid(first);
  expect(await otherBadges()).toEqual(["stopped"]);

  await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
  const search = await app.driver.findElement(By.css('[role="combobox"][aria-label="Search doors"]'));
  await search.sendKeys("restart tick", Key.ENTER);
  await until(() => processAlive(second)).toBe(false);
  const third = await livePid(second);
  expect(await otherBadges()).toEqual(["stopped", "stopped"]);
  expect(processAlive(third)).toBe(true);
});
