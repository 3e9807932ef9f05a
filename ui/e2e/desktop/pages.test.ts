// The working pages in the real window, driven by clicks and keys: the
// launcher, the script editor, the settings page and the flow builder page
// with a test builder served on loopback.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until, type WebElement } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startFlowBuilder, type FlowBuilderFixture } from "../fixtures/flowBuilder";
import { identifier, launch, writeDataFile, type Desktop } from "./harness";

const FLOW_SOURCE =
  'import { writeFileSync } from "node:fs";\nwriteFileSync("flow-ran.txt", process.env.DOOR_TITLE);\n';

let home: string;
let app: Desktop;
let builder: FlowBuilderFixture;
let projectDir: string;
let scriptFile: string;

// One window for the whole journey, on a data file with one project and one script door whose file does not exist yet.
beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "vexa-pages-e2e-"));
  projectDir = join(home, "code", "demo");
  scriptFile = join(projectDir, "hello.mjs");
  mkdirSync(projectDir, { recursive: true });
  const dataDir = writeDataFile(home, {
    projects: [{ id: "demo", title: "Demo", path: projectDir }],
    doors: [
      { id: "say-hello", projectId: "demo", kind: "script", title: "Say hello", file: scriptFile },
      { id: "notes", projectId: "demo", kind: "note", title: "Hello notes", text: "" },
    ],
  });
  // Without bun the flow runner installs the Supabase client once; tests stay on loopback, so it counts as there.
  const supabase = join(dataDir, "scripts/node_modules/@supabase/supabase-js");
  mkdirSync(supabase, { recursive: true });
  writeFileSync(join(supabase, "package.json"), '{"name":"@supabase/supabase-js","version":"0.0.0"}\n');
  builder = await startFlowBuilder();
  app = await launch({ home });
  await app.driver.wait(until.elementLocated(By.css(".app-frame")), 15_000);
}, 90_000);

afterEach(async (context) => {
  if (!app) return;
  await app.driver.switchTo().defaultContent();
  if (context.task.result?.state === "fail") {
    await app.screenshot(`failed-${context.task.name.slice(0, 40)}`);
  }
});

afterAll(async () => {
  await app?.close();
  await builder?.close();
  if (home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const byName = (role: string, name: string) =>
  role === "button"
    ? By.xpath(`//button[normalize-space(.)=${JSON.stringify(name)} or @aria-label=${JSON.stringify(name)}]`)
    : By.css(`${role === "region" ? "section" : ""}[aria-label="${name}"]`);
async function find(locator: By, timeout = 10_000): Promise<WebElement> {
  const element = await app.driver.wait(until.elementLocated(locator), timeout, `${String(locator)} not found`);
  await app.driver.wait(until.elementIsVisible(element), timeout, `${String(locator)} not shown`);
  return element;
}
const click = async (locator: By) => (await find(locator)).click();
const text = async (locator: By) => app.run<string>("return arguments[0].textContent", await find(locator));
const keys = (...sequence: string[]) =>
  app.driver
    .actions()
    .sendKeys(...sequence)
    .perform();
const withControl = (key: string) =>
  app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const hash = () => app.run<string>("return location.hash");
const toastShown = (message: string) =>
  app.driver.wait(
    async () =>
      (await app.run<string>("return document.querySelector('.toast-stack')?.textContent ?? ''")).includes(message),
    15_000,
    `no toast "${message}"`,
  );
const pageText = () => app.run<string>("return document.querySelector('main')?.innerText ?? ''");

const xdotool = (...args: string[]) =>
  execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();
// The app's shown window with this title (a dialog of the desktop's own), once it is there.
async function pickerWindow(title: string): Promise<string> {
  const search = () => {
    try {
      return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n")[0] ?? "";
    } catch {
      return "";
    }
  };
  await expect.poll(search, { timeout: 10_000, message: `no window "${title}"` }).toMatch(/^\d+$/);
  return search();
}

async function openLauncher(query: string) {
  await app.run("document.activeElement?.blur(); return null;");
  await withControl("k");
  const field = await find(byName("combobox", "Search doors"));
  await app.driver.wait(
    () => app.run<boolean>("return document.activeElement?.getAttribute('role') === 'combobox'"),
    5_000,
    "the search field did not take the focus",
  );
  await keys(query);
  return field;
}

// Selects the element's text as a person does, by dragging across it from its top left corner to its bottom
// right one (a long path wraps), and copies the selection with Control+C; gives what was selected.
async function selectAndCopy(element: WebElement): Promise<string> {
  const { width, height } = await element.getRect();
  const [x, y] = [Math.floor(width / 2) - 2, Math.floor(height / 2) - 2];
  await app.driver
    .actions()
    .move({ origin: element, x: -x, y: -y })
    .press()
    .move({ origin: element, x, y })
    .release()
    .perform();
  const selected = await app.run<string>("return getSelection().toString()");
  await withControl("c");
  return selected;
}

// Pastes the clipboard over the whole of a text field and gives the field's value.
async function pasteInto(field: WebElement): Promise<string> {
  await field.click();
  await withControl("a");
  await withControl("v");
  return (await field.getAttribute("value")) ?? "";
}

describe("pages", () => {
  it("finds a script door by two words and edits it with Control+Enter; saves and runs it from its page", async () => {
    await openLauncher("demo hello");
    await app.driver.wait(async () => (await text(By.css(".launcher-current"))) === "Demo / Say hello", 5_000);
    await withControl(Key.ENTER);
    await app.driver.wait(async () => (await hash()) === "#/script/say-hello", 10_000);
    expect(await text(By.css(".script-file"))).toBe(`${scriptFile} · not saved yet`);

    const source = await find(byName("textbox", "Script source"));
    await source.click();
    await withControl("a");
    await keys('console.log("hello " + process.env.DOOR_TITLE);');
    // Until the first save the file does not exist.
    expect(await text(By.css(".script-file"))).toBe(`${scriptFile} · not saved yet`);
    await withControl("s");
    await toastShown("Saved");
    expect(readFileSync(scriptFile, "utf8")).toBe('console.log("hello " + process.env.DOOR_TITLE);');
    expect(await text(By.css(".script-file"))).toBe(`${scriptFile} · saved`);
    await keys(" ");
    expect(await text(By.css(".script-file"))).toBe(`${scriptFile} · unsaved changes`);
    await keys(Key.BACK_SPACE);

    await withControl(Key.ENTER);
    await app.driver.wait(async () => (await text(byName("region", "Output"))).includes("hello Say hello"), 20_000);
    await app.driver.wait(async () => (await text(byName("region", "Output"))).includes("done"), 20_000);
  });

  it("runs a door found by two words with Enter", async () => {
    await click(byName("button", "Demo"));
    await app.driver.wait(async () => (await hash()) === "#/p/demo", 10_000);
    const lastRun = () => {
      const stored = JSON.parse(readFileSync(join(home, ".local/share", identifier, "doors.json"), "utf8"));
      return stored.doors.find((d: { id: string }) => d.id === "say-hello").lastRunAt as number;
    };
    const before = lastRun();
    await openLauncher("hello demo");
    await keys(Key.ENTER);
    await app.driver.wait(() => app.run<boolean>("return !document.querySelector('[role=combobox]')"), 5_000);
    // The run stamps the door, which the store writes to the data file.
    await app.driver.wait(() => lastRun() > before, 10_000, "the door did not run");
  });

  // The launcher closes and the editor opens in one update; the focus must not go back to the note behind it.
  it("edits a note from the launcher while typing in it: the editor's name field takes the next keys", async () => {
    const note = await find(By.css('textarea[aria-label="Hello notes"]'));
    await note.click();
    await keys("kept");
    await withControl("k");
    await find(byName("combobox", "Search doors"));
    await keys("hello notes");
    await app.driver.wait(async () => (await text(By.css(".launcher-current"))) === "Demo / Hello notes", 5_000);
    await withControl(Key.ENTER);
    try {
      const name = await find(By.id("door-title"));
      await app.driver.wait(
        () => app.run<boolean>("return document.activeElement?.id === 'door-title'"),
        10_000,
        "the name field did not keep the focus",
      );
      await keys("!");
      expect(await name.getAttribute("value")).toBe("Hello notes!");
      expect(await note.getAttribute("value")).toBe("kept");
    } finally {
      // Closed wherever the focus is, so that the next journeys start on a bare page.
      await app.run("document.activeElement?.blur(); return null;");
      await keys(Key.ESCAPE);
      await app.driver.wait(() => app.run<boolean>("return !document.querySelector('[role=dialog]')"), 5_000);
    }
  });

  it("changes the flow builder's address in settings", async () => {
    await click(byName("button", "Settings"));
    await app.driver.wait(async () => (await hash()) === "#/settings", 10_000);
    const field = await find(byName("textbox", "Flow builder address"));
    await field.clear();
    await field.sendKeys(`  ${builder.url.replace(/\/$/, "")}  `);
    await click(byName("button", "Save"));
    await toastShown(`Flow builder: ${builder.url}`);
    expect(await field.getAttribute("value")).toBe(builder.url);
    expect(await app.run<string>("return localStorage.getItem('vexa-home:flow-builder-url')")).toBe(builder.url);
  });

  it("selects and copies the data file's path", async () => {
    const path = join(home, ".local/share", identifier, "doors.json");
    expect(await selectAndCopy(await find(By.css('[aria-label="Data file"]')))).toBe(path);
    // Pasted into the address field, which is then left unsaved.
    expect(await pasteInto(await find(byName("textbox", "Flow builder address")))).toBe(path);
  });

  it("builds a flow in the test builder, saves it as a door and runs it", async () => {
    await click(By.xpath("//button[contains(normalize-space(.), 'Open VEXA/flow builder')]"));
    await app.driver.wait(async () => (await hash()) === "#/flow", 10_000);
    const host = new URL(builder.url).host;
    await app.driver.wait(async () => (await pageText()).includes(`connected · ${host}`), 15_000);

    const frame = await find(By.css('iframe[title="VEXA/flow"]'));
    await app.driver.switchTo().frame(frame);
    // The test builder is not the app: its field is filled directly.
    await app.run("document.getElementById('source').value = arguments[0]; return null;", FLOW_SOURCE);
    await app.driver.switchTo().defaultContent();

    await app.screenshot("wf");

    await click(byName("button", "Save as door"));
    const panel = await find(By.css('aside[aria-label="Save as door"]'));
    const name = await panel.findElement(By.css("input"));
    expect(await name.getAttribute("value")).toBe("Hello flow");
    expect(await app.run("return arguments[0].textContent", panel)).toContain("scripts/demo/hello-flow.mjs");
    await click(byName("button", "Create door"));
    await app.driver.wait(async () => (await hash()) === "#/p/demo", 10_000);
    const stored = join(home, ".local/share", identifier, "scripts/demo/hello-flow.mjs");
    expect(readFileSync(stored, "utf8")).toBe(FLOW_SOURCE);

    await openLauncher("hello flow");
    await keys(Key.ENTER);
    const runtime = spawnSync("sh", ["-lc", "command -v bun"]).status === 0 ? "bun" : "node";
    // The flow leaves a mark in the project folder, its working folder.
    await app.driver.wait(
      () => existsSync(join(projectDir, "flow-ran.txt")),
      30_000,
      `the flow did not run with ${runtime}`,
    );
    expect(readFileSync(join(projectDir, "flow-ran.txt"), "utf8")).toBe("Hello flow");
  });

  it("selects and copies a flow door's file path", async () => {
    const stored = JSON.parse(readFileSync(join(home, ".local/share", identifier, "doors.json"), "utf8"));
    const flow = stored.doors.find((door: { title: string }) => door.title === "Hello flow");
    await app.run("location.hash = arguments[0]; return null;", `#/flow/${flow.id}`);
    await click(byName("button", "Door settings"));
    const panel = await find(By.css('aside[aria-label="Door settings"]'));
    expect(await selectAndCopy(await panel.findElement(By.css(".flow-path")))).toBe(flow.file);
    expect(await pasteInto(await panel.findElement(By.css("input")))).toBe(flow.file);
    await click(byName("button", "Close panel"));
  });

  // The folder picker is the desktop's own dialog, outside the web view: WebDriver cannot answer it, so the
  // keys go to it from xdotool, as a person types a path into it.
  it("moves the data file into a folder picked in the desktop's folder picker, then back to its default place", async () => {
    await click(byName("button", "Settings"));
    const box = await find(By.css('[aria-label="Data file"]'));
    const defaultPath = join(home, ".local/share", identifier, "doors.json");
    expect(await app.run("return arguments[0].textContent", box)).toBe(defaultPath);

    const synced = join(home, "Sync");
    mkdirSync(synced);
    await click(byName("button", "Use another folder…"));
    const picker = await pickerWindow("Keep doors.json in…");
    xdotool("windowfocus", "--sync", picker);
    // It opens on the recent files, where a typed folder cannot be chosen: Alt+Home goes to the home folder first.
    xdotool("key", "alt+Home");
    xdotool("key", "ctrl+l");
    xdotool("type", synced);
    xdotool("key", "Return");
    const movedPath = join(synced, "doors.json");
    await toastShown(`Now using ${movedPath}`);
    expect(await app.run("return arguments[0].textContent", box)).toBe(movedPath);
    const moved = JSON.parse(readFileSync(movedPath, "utf8"));
    expect(moved.doors.map((door: { title: string }) => door.title)).toEqual([
      "Say hello",
      "Hello notes",
      "Hello flow",
    ]);

    await click(byName("button", "Back to default"));
    await toastShown(`Now using ${defaultPath}`);
    expect(await app.run("return arguments[0].textContent", box)).toBe(defaultPath);
    const stored = JSON.parse(readFileSync(defaultPath, "utf8"));
    expect(stored.doors.map((door: { title: string }) => door.title)).toEqual([
      "Say hello",
      "Hello notes",
      "Hello flow",
    ]);
  });
});
