// The real window at the smallest size it allows (960 x 620, half of a
// 1920 x 1080 screen) and at its first size (1360 x 860): below 1024 px the
// run panel is a drawer, and every page and dialog fits without anything cut
// off. Screenshots of both sizes are kept in build/screenshots/.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until, type WebElement } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startFlowBuilder, type FlowBuilderFixture } from "../fixtures/flowBuilder";
import { launch, writeDataFile, type Desktop } from "./harness";

let home: string;
let projectDir: string;
let app: Desktop;
let builder: FlowBuilderFixture;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "vexa-sizes-e2e-"));
  projectDir = join(home, "code", "shop");
  mkdirSync(projectDir, { recursive: true });
  // Prints, writes its pid beside it, then keeps running until stopped (or a minute has passed).
  writeFileSync(
    join(projectDir, "serve.mjs"),
    'import { writeFileSync } from "node:fs";\nwriteFileSync("serve.pid", String(process.pid));\n' +
      'console.log("serving the shop");\nsetTimeout(() => {}, 60000);\n',
  );
  writeFileSync(join(projectDir, "nightly.mjs"), 'console.log("nightly");\n');
  writeDataFile(home, {
    projects: [
      { id: "shop", title: "Shop", path: projectDir, description: "The storefront and its back office" },
      { id: "blog", title: "Blog" },
    ],
    doors: [
      {
        id: "open-shop",
        projectId: "shop",
        kind: "launch",
        title: "Open the shop",
        steps: [{ id: "a1b2c3d4-0000-4000-8000-000000000001", kind: "url", url: "http://127.0.0.1:1/" }],
      },
      { id: "serve", projectId: "shop", kind: "script", title: "Serve", file: join(projectDir, "serve.mjs") },
      {
        id: "nightly",
        projectId: "shop",
        kind: "flow",
        title: "Nightly import",
        file: join(projectDir, "nightly.mjs"),
      },
      { id: "docs", projectId: "shop", kind: "link", title: "Docs", target: "http://127.0.0.1:1/docs" },
      { id: "notes", projectId: "shop", kind: "note", title: "Release notes", text: "Ship on Fridays." },
    ],
  });
  builder = await startFlowBuilder();
  app = await launch({ home });
  await app.driver.wait(until.elementLocated(By.css(".app-frame")), 15_000);
  await app.run("localStorage.setItem('vexa-home:flow-builder-url', arguments[0]); return null;", builder.url);
}, 90_000);

afterEach(async (context) => {
  if (!app) return;
  if (context.task.result?.state === "fail") await app.screenshot(`failed-${context.task.name.slice(0, 40)}`);
  // Whatever a failed check left open is closed for the next one.
  for (let presses = 0; presses < 3; presses++) {
    const open = await app.run<boolean>("return document.querySelector('[role=dialog], #run-drawer') !== null");
    if (!open) break;
    await keys(Key.ESCAPE);
  }
});

afterAll(async () => {
  await app?.close();
  await builder?.close();
  if (home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const until15 = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 15_000, interval: 100 });
const button = (name: string) =>
  By.xpath(
    `//button[@aria-label=${JSON.stringify(name)} or (not(@aria-label) and normalize-space(.)=${JSON.stringify(name)})]`,
  );
async function find(locator: By): Promise<WebElement> {
  const element = await app.driver.wait(until.elementLocated(locator), 10_000, `${String(locator)} not found`);
  await app.driver.wait(until.elementIsVisible(element), 10_000, `${String(locator)} not shown`);
  return element;
}
const click = async (locator: By) => (await find(locator)).click();
const keys = (...sequence: string[]) =>
  app.driver
    .actions()
    .sendKeys(...sequence)
    .perform();
const withControl = (key: string) =>
  app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
// Goes to a page and waits until it is drawn (`drawn` finds a part of it).
const go = async (hash: string, drawn = "body") => {
  await app.run("document.activeElement?.blur(); location.hash = arguments[0]; return null;", hash);
  await find(By.css(drawn));
};
const nextFrames = () =>
  app.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null))))");

async function resize(width: number, height: number) {
  await app.driver.manage().window().setRect({ width, height });
  // Hooks cannot poll with expect; the driver waits instead.
  const size = () => app.run<[number, number]>("return [innerWidth, innerHeight]");
  await app.driver.wait(
    async () => (await size()).join("x") === `${width}x${height}`,
    15_000,
    "the window kept its size",
  );
}

// What the drawer shows, and whether it holds the focus.
const drawer = () =>
  app.run<{ open: boolean; focused: boolean; badge: string; log: string }>(
    `const drawer = document.getElementById("run-drawer");
     return {
       open: drawer !== null,
       focused: drawer?.contains(document.activeElement) ?? false,
       badge: drawer?.querySelector(".run-badge")?.textContent ?? "",
       log: drawer?.querySelector(".log-view")?.textContent ?? "",
     };`,
  );
const column = () =>
  app.run<boolean>(`return document.querySelector(".app-body > .run-column aside[aria-label='Run output']") !== null`);
const processAlive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

describe("the run drawer at 960 x 620", { timeout: 120_000 }, () => {
  it("shows a card's run, closes with Escape, comes back with the header button and Control+J, and stops the run", async () => {
    await resize(960, 620);
    await go("#/p/shop", "h1.project-title");
    expect(await column()).toBe(false);
    expect((await drawer()).open).toBe(false);

    await click(button("Serve"));
    // The drawer covers the page, which takes no focus then: the drawer holds it.
    await until15(drawer).toMatchObject({ open: true, focused: true, badge: "live" });
    await until15(async () => (await drawer()).log).toContain("serving the shop");
    await app.screenshot("size-960x620-run-drawer");
    await keys(Key.ESCAPE);
    await until15(async () => (await drawer()).open).toBe(false);
    expect(await app.run<string>("return location.hash")).toBe("#/p/shop");

    // The header's button counts the live run.
    await click(button("Runs, 1 live"));
    await until15(drawer).toMatchObject({ open: true, focused: true });
    await keys(Key.ESCAPE);
    await until15(async () => (await drawer()).open).toBe(false);
    await withControl("j");
    await until15(drawer).toMatchObject({ open: true, focused: true, badge: "live" });

    const pid = Number(readFileSync(join(projectDir, "serve.pid"), "utf8"));
    expect(processAlive(pid)).toBe(true);
    await click(By.xpath(`//*[@id="run-drawer"]//button[normalize-space(.)="Stop"]`));
    await until15(drawer).toMatchObject({ open: true, badge: "stopped" });
    await until15(() => processAlive(pid)).toBe(false);
    expect(await app.run<string>("return document.querySelector('.header-runs')?.getAttribute('aria-label')")).toBe(
      "Runs",
    );
    // A press outside it (on the header: it covers the page) closes it.
    await click(By.css(".header-bar .brand-mark"));
    await until15(async () => (await drawer()).open).toBe(false);
  });

  it("at 1360 x 860 the column is back beside the project page, and Control+J hides and shows it", async () => {
    await resize(1360, 860);
    await go("#/p/shop", "h1.project-title");
    await until15(column).toBe(true);
    expect((await drawer()).open).toBe(false);
    expect(await app.driver.findElements(By.css(".header-runs"))).toHaveLength(0);
    await withControl("j");
    await until15(column).toBe(false);
    await withControl("j");
    await until15(column).toBe(true);
  });
});

// Text and controls that reach past a box holding them (drawn over by what
// lies beside it, or cut off by it), except along a box that scrolls that
// way, and boxes that scroll sideways at all: "what: text (left, top, right,
// bottom) past box (...)" lines.
const cutOff = () =>
  app.run<string[]>(`
    const found = new Set();
    const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\\s+/).join(".") : "");
    const edges = (r) => "(" + [r.left, r.top, r.right, r.bottom].map(Math.round).join(", ") + ")";
    const hasText = (el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== "");
    const controls = "button, input, select, textarea, a[href], [role=option], iframe";
    for (const el of document.body.querySelectorAll("*")) {
      if (!(hasText(el) || el.matches(controls))) continue;
      const r = el.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1 || !el.checkVisibility({ visibilityProperty: true })) continue;
      let checkX = true, checkY = true;
      for (let box = el.parentElement; box && (checkX || checkY); box = box.parentElement) {
        const s = getComputedStyle(box);
        if (s.display === "contents") continue;
        const b = box === document.documentElement ? { left: 0, top: 0, right: innerWidth, bottom: innerHeight } : box.getBoundingClientRect();
        const scrollsX = /auto|scroll/.test(s.overflowX), scrollsY = /auto|scroll/.test(s.overflowY);
        if (checkX && scrollsX && box.scrollWidth > box.clientWidth + 1 && box.tagName !== "TEXTAREA") {
          found.add(name(box) + " scrolls sideways: " + box.scrollWidth + " in " + box.clientWidth);
        }
        const what = name(el) + ": " + (el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 40) + " " + edges(r);
        if (checkX && (r.left < b.left - 1 || r.right > b.right + 1)) {
          found.add(what + " past " + name(box) + " " + edges(b));
          checkX = false;
        }
        if (checkY && !scrollsY && (r.top < b.top - 1 || r.bottom > b.bottom + 1)) {
          found.add(what + " past " + name(box) + " " + edges(b));
          checkY = false;
        }
        if (scrollsX) checkX = false;
        if (scrollsY) checkY = false;
      }
    }
    return [...found];`);
// Controls that focus cannot bring into sight: once focused (which scrolls
// them into view), the middle of each must lie in the window and show the
// control itself, not something drawn over it. Inside an open dialog or the
// run drawer only, when one is open.
const outOfReach = () =>
  app.run<string[]>(`
    const scope = document.querySelector("[role=dialog]") ?? document.getElementById("run-drawer") ?? document.body;
    const tabbable = ":is(a[href], button, input, select, textarea, [tabindex]):not(:disabled, [tabindex='-1'])";
    const found = [];
    for (const el of scope.querySelectorAll(tabbable)) {
      if (!el.checkVisibility({ visibilityProperty: true })) continue;
      // Tab brings the focused control into view; focus() alone need not scroll here.
      el.focus();
      el.scrollIntoView({ block: "nearest", inline: "nearest" });
      const r = el.getBoundingClientRect();
      const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      const hit = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? document.elementFromPoint(x, y) : null;
      if (!hit || !(el === hit || el.contains(hit) || hit.contains(el) && hit.tagName === "LABEL")) {
        found.push((el.getAttribute("aria-label") || el.textContent || el.name || el.tagName).trim().slice(0, 40) +
          " under " + (hit ? hit.tagName.toLowerCase() + "." + hit.className : "nothing"));
      }
    }
    document.activeElement?.blur();
    return found;`);
// How far the page's document itself spills past the window (it must never scroll).
const spill = () =>
  app.run<[number, number]>(
    "return [document.documentElement.scrollWidth - innerWidth, document.documentElement.scrollHeight - innerHeight]",
  );

// Each page or dialog: how to bring it up from the project page, and how to leave it.
const views: Array<{ name: string; open: () => Promise<unknown>; close: () => Promise<unknown> }> = [
  { name: "project", open: () => go("#/p/shop", "h1.project-title"), close: async () => undefined },
  {
    name: "run-panel",
    open: async () => {
      await go("#/p/shop", "h1.project-title");
      const wide = await app.run<boolean>("return matchMedia('(min-width: 64rem)').matches");
      if (!wide) await withControl("j");
      await find(By.css("aside[aria-label='Run output']"));
    },
    close: async () => {
      if ((await drawer()).open) await keys(Key.ESCAPE);
    },
  },
  { name: "script", open: () => go("#/script/serve", ".script-page"), close: () => go("#/p/shop") },
  {
    name: "flow",
    open: async () => {
      await go("#/flow/nightly", ".flow-page");
      await click(button("Door settings"));
      await find(By.css("aside.flow-panel"));
    },
    close: () => go("#/p/shop"),
  },
  { name: "settings", open: () => go("#/settings", ".settings-title"), close: () => go("#/p/shop") },
  {
    name: "launcher",
    open: async () => {
      await go("#/p/shop", "h1.project-title");
      await withControl("k");
      await find(By.css("[role=dialog][aria-label='Open a door']"));
    },
    close: () => keys(Key.ESCAPE),
  },
  {
    name: "door-editor",
    open: async () => {
      await go("#/p/shop", "h1.project-title");
      await withControl("n");
      await find(By.css("[role=dialog][aria-label='New door']"));
    },
    close: () => keys(Key.ESCAPE),
  },
  {
    name: "project-dialog",
    open: async () => {
      await go("#/p/shop", "h1.project-title");
      await click(button("Add project"));
      await find(By.css("[role=dialog][aria-label='New project']"));
    },
    close: () => keys(Key.ESCAPE),
  },
];

describe.each([
  [960, 620],
  [1360, 860],
])("every page at %i x %i", (width, height) => {
  beforeAll(() => resize(width, height), 30_000);

  it.each(views)(
    "$name: nothing cut off or out of reach, nothing spills, kept as a screenshot",
    async ({ name, open, close }) => {
      await open();
      // Past the dialogs' opening fade.
      await new Promise((resume) => setTimeout(resume, 400));
      await nextFrames();
      await app.screenshot(`size-${width}x${height}-${name}`);
      expect(await cutOff()).toEqual([]);
      expect(await outOfReach()).toEqual([]);
      expect(await spill()).toEqual([0, 0]);
      await close();
      await until15(() => app.driver.findElements(By.css("[role=dialog]")).then((found) => found.length)).toBe(0);
    },
    60_000,
  );
});
