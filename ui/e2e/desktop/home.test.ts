// The home screen in the real window, driven as a person would, with clicks
// and keys: a project with a folder and an environment, a script door made
// with "Create & edit script", runs from its card and from Control+1 watched
// in the run panel, and a note whose edits reach the data file. Screenshots
// of the home screen, a project's doors, the door editor and a run are kept
// in build/screenshots/ (not committed); the UI build ships the doors one,
// doors.png.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, type Desktop } from "./harness";

let app: Desktop;

beforeAll(async () => {
  app = await launch();
}, 60_000);
afterAll(async () => {
  await app?.close();
});

const quote = (text: string) => (text.includes('"') ? `'${text}'` : `"${text}"`);
// A button by its accessible name (its label, else its text), optionally inside the open dialog.
const button = (name: string, inDialog = false) =>
  app.driver.findElement(
    By.xpath(
      `${inDialog ? '//*[@role="dialog"]' : ""}//button[@aria-label=${quote(name)} or (not(@aria-label) and normalize-space(.)=${quote(name)})]`,
    ),
  );
const field = (id: string) => app.driver.findElement(By.id(id));
const text = () => app.run<string>("return document.body.innerText");
const hash = () => app.run<string>("return location.hash");
const dataFile = () => JSON.parse(readFileSync(join(app.dataDir, "doors.json"), "utf8"));
const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 15_000, interval: 100 });
async function type(element: WebElement, keys: string) {
  await element.click();
  await element.sendKeys(keys);
}
const pressWithControl = (key: string) =>
  app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

describe("the home screen", { timeout: 90_000 }, () => {
  it("creates a project with a folder and an environment", async () => {
    const folder = join(app.home, "shop");
    mkdirSync(folder);
    await until(text).toContain("IRVO");
    await app.screenshot("home");
    await button("Add project").click();
    await type(await field("project-title"), "Shop");
    await type(await field("project-path"), folder);
    await type(await field("project-env"), "GREETING=hello");
    await button("Add project", true).click();
    await until(hash).toBe("#/p/shop");
    await until(() => app.run<string>('return document.querySelector("main h1")?.textContent')).toBe("Shop");
    await until(() => dataFile().projects.at(-1)).toMatchObject({ id: "shop", title: "Shop", path: folder });
    const env = JSON.parse(readFileSync(join(app.dataDir, "project-env.json"), "utf8"));
    expect(env).toEqual({ shop: { GREETING: "hello" } });
  });

  it('creates a script door: "Create & edit script" writes the blank template and opens the script page', async () => {
    await button("New door").click();
    await app.driver.findElement(By.css('input[name="door-kind"][value="script"]')).click();
    await type(await field("door-title"), "Say hello");
    await app.screenshot("door-editor");
    await button("Create & edit script", true).click();
    await until(hash).toMatch(/^#\/script\//);
    await until(() => dataFile().doors.find((door: { title: string }) => door.title === "Say hello")?.file).toMatch(
      /say-hello\.mjs$/,
    );
    const file: string = dataFile().doors.find((door: { title: string }) => door.title === "Say hello").file;
    expect(existsSync(file)).toBe(true);
    // The script as its author would write it, from outside the app.
    writeFileSync(file, "console.log(`hi ${process.env.GREETING}`);\nsetTimeout(() => {}, 5000);\n");
  });

  it("runs it from its card and from Control+1, and the panel shows the steps, the log and the badge", async () => {
    await app.driver.findElement(By.xpath('//nav[@aria-label="Projects"]//button[@data-project="shop"]')).click();
    await until(hash).toBe("#/p/shop");
    const card = await button("Say hello");
    await app.screenshot("doors");
    await card.click();
    const panel = () =>
      app.run<string>('return document.querySelector("aside[aria-label=\'Run output\']")?.textContent ?? ""');
    await until(panel).toContain("hi hello");
    const badge = () => app.run<string>('return document.querySelector(".run-panel .run-badge")?.textContent ?? ""');
    expect(await badge()).toBe("live");
    await app.screenshot("run");
    await until(panel).toContain("✓ exit 0");
    const shown = await panel();
    expect(shown).toContain("$ node");
    expect(shown).toContain("node say-hello.mjs");
    expect(await badge()).toBe("done");
    const lastRun = () =>
      dataFile().doors.find((door: { title: string }) => door.title === "Say hello")?.lastRunAt as number | undefined;
    await until(lastRun).toBeTypeOf("number");
    const first = lastRun()!;
    await pressWithControl("1");
    await until(lastRun).toBeGreaterThan(first);
    await until(panel).toContain("✓ exit 0");
  });

  it("writes a note's edits to the data file once typing pauses", async () => {
    await button("New door").click();
    await app.driver.findElement(By.css('input[name="door-kind"][value="note"]')).click();
    await type(await field("door-title"), "Todo");
    await button("Create door", true).click();
    const note = await app.driver.findElement(By.css('textarea[aria-label="Todo"]'));
    await type(note, "ship it");
    const noteText = () => dataFile().doors.find((door: { title: string }) => door.title === "Todo")?.text;
    await until(noteText).toBe("ship it");
  });
});
