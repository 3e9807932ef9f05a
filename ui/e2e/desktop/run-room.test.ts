// The room the run view gives its log in the real window: at 1360 x 860 the
// column starts at 40% of the window, can be dragged wider and expanded, and
// its log keeps most of the height with other runs and earlier runs listed;
// at 960 x 620 the drawer spans the window with Stop in sight while the
// search is open, and the page under it takes no focus; the panel's keys work
// after a click on a card; a log of a million lines (and of five million)
// reaches its last line with End and draws each match it steps to; a line
// many times taller than the log is read through to its end with the wheel
// and the keys, and back. Screenshots are kept in build/screenshots/.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, Origin } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-runroom-"));
const code = join(home, "code");
let app: Desktop;

const JOBS = ["Job 1", "Job 2", "Job 3", "Job 4", "Job 5"];
const BIG = [1_000_000, 5_000_000];
const TALL = [6, 1497]; // where a line taller than the log is

beforeAll(async () => {
  mkdirSync(code, { recursive: true });
  writeFileSync(join(code, "job.mjs"), 'console.log("job done at " + new Date().toISOString());\n');
  writeFileSync(join(code, "serve.mjs"), 'console.log("serving");\nsetInterval(() => console.log("tick"), 1000);\n');
  // Prints "id=1;" to "id={count};", in large writes.
  writeFileSync(
    join(code, "count.mjs"),
    `const count = Number(process.argv[2] ?? process.env.COUNT);
     const chunk = [];
     for (let i = 1; i <= count; i++) {
       chunk.push("id=" + i + ";");
       if (chunk.length === 10000) { process.stdout.write(chunk.join("\\n") + "\\n"); chunk.length = 0; }
     }
     if (chunk.length) process.stdout.write(chunk.join("\\n") + "\\n");\n`,
  );
  // Short lines around one far wider than any panel, with a word at its far end.
  writeFileSync(
    join(code, "wide.mjs"),
    'for (let i = 1; i <= 40; i++) console.log(i === 20 ? "wide ".repeat(120) + "FAR-END" : "line " + i);\n',
  );
  // 1,500 short lines, one of them (the TALL-th) 40,000 characters long between two bold markers.
  writeFileSync(
    join(code, "tall.mjs"),
    `const tall = "\\x1b[1mTALL-START\\x1b[0m " + "abcdefghij ".repeat(3636) + "\\x1b[1mTALL-END\\x1b[0m";
     const lines = [];
     for (let i = 1; i <= 1500; i++) lines.push(i === Number(process.env.TALL) ? tall : "line " + i);
     console.log(lines.join("\\n"));\n`,
  );
  for (const at of TALL)
    writeFileSync(join(code, `tall-${at}.mjs`), `process.env.TALL = "${at}";\nawait import("./tall.mjs");\n`);
  for (const count of BIG)
    writeFileSync(join(code, `count-${count}.mjs`), `process.env.COUNT = "${count}";\nawait import("./count.mjs");\n`);
  writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: code }],
    doors: [
      { id: "serve", projectId: "shop", kind: "script", title: "Serve", file: join(code, "serve.mjs") },
      ...JOBS.map((title, index) => ({
        id: `job-${index + 1}`,
        projectId: "shop",
        kind: "script",
        title,
        file: join(code, "job.mjs"),
      })),
      { id: "wide", projectId: "shop", kind: "script", title: "Wide", file: join(code, "wide.mjs") },
      ...TALL.map((at) => ({
        id: `tall-${at}`,
        projectId: "shop",
        kind: "script",
        title: `Tall ${at}`,
        file: join(code, `tall-${at}.mjs`),
      })),
      ...BIG.map((count) => ({
        id: `count-${count}`,
        projectId: "shop",
        kind: "script",
        title: `Count ${count}`,
        file: join(code, `count-${count}.mjs`),
      })),
    ],
  });
  app = await launch({ home });
  await app.driver.wait(async () => (await app.driver.findElements(By.css(".door"))).length > 0, 20_000);
}, 90_000);

afterEach(async (context) => {
  if (!app) return;
  if (context.task.result?.state === "fail")
    await app.screenshot(`runroom-failed-${context.task.name.slice(0, 30).replace(/\W+/g, "-")}`);
  // Whatever a failed check left open (a search, the drawer, the expanded view) is closed for the next one.
  for (let presses = 0; presses < 3; presses++) {
    const open = await app.run<boolean>(
      "return document.querySelector('[role=search], #run-drawer, .run-column[data-expanded]') !== null",
    );
    if (!open) break;
    await app.run("document.activeElement?.blur(); return null;");
    await keys(Key.ESCAPE);
  }
});

afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const PANEL = "aside[aria-label='Run output']";
const until = <T>(read: () => Promise<T>, timeout = 30_000) => expect.poll(read, { timeout, interval: 200 });
const card = (title: string) => app.driver.findElement(By.css(`.door button[aria-label="${title}"]`));
// Clicks a card once nothing lies over its middle: a window just resized or a
// toast still showing can cover it for a moment.
async function clickCard(title: string) {
  const button = await card(title);
  await until(() =>
    app.run<boolean>(
      `arguments[0].scrollIntoView({ block: "nearest" });
       const box = arguments[0].getBoundingClientRect();
       return arguments[0].contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));`,
      button,
    ),
  ).toBe(true);
  await button.click();
}
const inPanel = (css: string) => app.driver.findElement(By.css(`${PANEL} ${css}`));
const withControl = (key: string) =>
  app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const keys = (...sequence: string[]) =>
  app.driver
    .actions()
    .sendKeys(...sequence)
    .perform();
const badge = () =>
  app.run<string>(`return document.querySelector("${PANEL} .run-head .run-badge")?.textContent ?? ""`);
const title = () => app.run<string>(`return document.querySelector("${PANEL} .run-title")?.textContent ?? ""`);
const focusedLabel = () => app.run<string>("return document.activeElement?.getAttribute('aria-label') ?? ''");

async function resize(width: number, height: number) {
  await app.driver.manage().window().setRect({ width, height });
  // Hooks cannot poll with expect; the driver waits instead.
  await app.driver.wait(
    async () => (await app.run<string>("return innerWidth + 'x' + innerHeight")) === `${width}x${height}`,
    15_000,
    "the window kept its size",
  );
}

// The rectangles of the shown log, the column or drawer, and the Stop button, and the window's size.
interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
}
const layout = () =>
  app.run<{ log: Box; place: Box; stop: Box; stopHit: boolean; window: [number, number] }>(
    `const rect = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height }; };
     const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
     const stop = [...document.querySelectorAll("${PANEL} .run-actions button")].find((b) => b.textContent.trim() === "Stop");
     const s = stop.getBoundingClientRect();
     const hit = document.elementFromPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2);
     return {
       log: rect(layers[layers.length - 1]),
       place: rect(document.querySelector(".run-column, #run-drawer")),
       stop: rect(stop),
       stopHit: !!hit && stop.contains(hit),
       window: [innerWidth, innerHeight],
     };`,
  );

// The rows drawn in the shown log that lie wholly inside it.
const rowsInSight = () =>
  app.run<string[]>(
    `const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
     const log = layers[layers.length - 1];
     const box = log.getBoundingClientRect();
     return [...log.querySelectorAll(".log-line")]
       .filter((row) => { const r = row.getBoundingClientRect(); return r.height > 0 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1; })
       .map((row) => row.textContent);`,
  );
const currentInSight = () =>
  app.run<string>(
    `const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
     const log = layers[layers.length - 1];
     const row = log.querySelector(".log-current");
     if (!row) return "";
     const box = log.getBoundingClientRect(), r = row.getBoundingClientRect();
     return r.top >= box.top - 1 && r.bottom <= box.bottom + 1 ? row.textContent : "out of sight: " + row.textContent;`,
  );

// The current match drawn wholly inside the shown log.
const matchInSight = () =>
  app.run<boolean>(
    `const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
     const log = layers[layers.length - 1];
     const mark = log.querySelector(".log-current .log-match");
     if (!mark) return false;
     const box = log.getBoundingClientRect(), r = mark.getBoundingClientRect();
     return r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom;`,
  );

describe("at 1360 x 860", { timeout: 240_000 }, () => {
  beforeAll(() => resize(1360, 860), 30_000);

  it("the log keeps most of the height beside five other runs and the door's earlier runs, and the column's width is 40% of the window", async () => {
    // A first run of Job 1, cleared: it is one of the door's earlier runs.
    await clickCard("Job 1");
    await until(badge).toBe("done");
    await app.driver
      .findElement(By.xpath(`//aside[@aria-label='Run output']//button[normalize-space(.)='Clear']`))
      .click();
    await until(() => app.run<boolean>(`return document.querySelector("${PANEL} .run-title") === null`)).toBe(true);
    // Each job ends before the next starts, so the finished ones are listed newest first.
    for (const name of ["Serve", ...JOBS.slice(1), "Job 1"]) {
      await clickCard(name);
      await until(title).toBe(name);
      if (name !== "Serve") await until(badge).toBe("done");
    }
    const shown = await layout();
    expect(shown.place.width).toBe(544);
    expect(shown.log.height).toBeGreaterThanOrEqual(0.45 * 860);
    expect(shown.log.width).toBeGreaterThan(500);
    await app.screenshot("runroom-1360x860-panel");

    await inPanel(".run-switcher-button").click();
    const listed = await app.run<{ others: string[]; earlier: number }>(
      `const list = document.querySelector("${PANEL} .run-switcher-list");
       return {
         others: [...list.querySelectorAll("ul[aria-label='Services'] .run-other-title")].map((t) => t.textContent),
         earlier: list.querySelectorAll("section[aria-label='Earlier runs'] li").length,
       };`,
    );
    // The project's runs, one a door, in the doors' order, the shown one among them.
    expect(listed.others).toEqual(["Serve", ...JOBS]);
    expect(listed.earlier).toBe(1);
    await app.screenshot("runroom-1360x860-switcher");
    await keys(Key.ESCAPE);
    expect((await layout()).log.height).toBe(shown.log.height);
  });

  it("Control+F after a click on a card searches the shown run", async () => {
    await clickCard("Job 3");
    await until(title).toBe("Job 3");
    await withControl("f");
    await until(focusedLabel).toBe("Search the log");
    await keys("job done");
    await until(() =>
      app.run<string>(`return document.querySelector("${PANEL} .log-search-count")?.textContent ?? ""`),
    ).toBe("1 of 1");
    expect((await layout()).log.height).toBeGreaterThanOrEqual(0.45 * 860);
    await keys(Key.ESCAPE);
    await until(() => app.run<boolean>(`return !document.querySelector("${PANEL} [role='search']")`)).toBe(true);
  });

  it("the column is dragged wider and remembers it; Expand gives the log the whole area under the header", async () => {
    const separator = await app.driver.findElement(By.css("[role='separator'][aria-label='Width of the run output']"));
    await app.driver
      .actions()
      .move({ origin: separator })
      .press()
      .move({ origin: Origin.POINTER, x: -200, y: 0, duration: 100 })
      .release()
      .perform();
    await until(async () => (await layout()).place.width).toBe(744);
    expect(await app.run<string>("return localStorage.getItem('vexa-home:run-panel-width')")).toBe("744");

    await app.driver.findElement(By.css(`${PANEL} button[aria-label='Expand']`)).click();
    await until(async () => (await layout()).place.width).toBe(1360);
    const expanded = await layout();
    expect(expanded.log.width).toBeGreaterThan(1300);
    expect(expanded.log.height).toBeGreaterThanOrEqual(0.6 * 860);
    await app.screenshot("runroom-1360x860-expanded");
    await keys(Key.ESCAPE);
    await until(async () => (await layout()).place.width).toBe(744);
    // The arrow keys move it too, down to its least width.
    await app.run("document.querySelector('[role=separator]').focus(); return null;");
    await keys(Key.HOME);
    await until(async () => (await layout()).place.width).toBe(320);
    await app.driver
      .actions()
      .keyDown(Key.SHIFT)
      .sendKeys(Key.ARROW_LEFT, Key.ARROW_LEFT, Key.ARROW_LEFT)
      .keyUp(Key.SHIFT)
      .perform();
    await until(async () => (await layout()).place.width).toBe(512);
  });
});

describe("without wrapping", { timeout: 120_000 }, () => {
  beforeAll(() => resize(1360, 860), 30_000);

  it("a long line runs on to the right, and a match at its far end is scrolled into sight sideways", async () => {
    await clickCard("Wide");
    await until(title).toBe("Wide");
    await until(badge).toBe("done");
    const wrap = await inPanel("button[aria-pressed][title='Wrap long lines']");
    await wrap.click();
    expect(await wrap.getAttribute("aria-pressed")).toBe("false");
    await withControl("f");
    await until(focusedLabel).toBe("Search the log");
    await keys("FAR-END");
    await until(matchInSight).toBe(true);
    await app.screenshot("runroom-1360x860-nowrap-match");
    await keys(Key.ESCAPE);
    await wrap.click();
    expect(await wrap.getAttribute("aria-pressed")).toBe("true");
  });
});

describe.each([
  { at: TALL[0]!, from: "start", down: 1 },
  { at: TALL[1]!, from: "end", down: -1 },
])("a line taller than the log, near its $from", { timeout: 180_000 }, ({ at, from, down }) => {
  beforeAll(() => resize(1360, 860), 30_000);

  // Read from the log's start, the line's far end is its end and the line after it comes next;
  // read from the log's end, all of it is the other way round.
  const [near, far] = down > 0 ? ["TALL-START", "TALL-END"] : ["TALL-END", "TALL-START"];
  const after = `line ${at + down}`;
  // Where the tall line lies in the shown log, in px from the top of its inside: its top and bottom
  // (null where not drawn), its place, whether each marker is inside the log, and the log's inside
  // height. The place is its top, or where the line next to it says its top is where it is not
  // drawn. With `wheel`, a wheel event of that many px is dispatched on the log first, and the log
  // read once it is drawn.
  interface Tall {
    top: number | null;
    bottom: number | null;
    place: number;
    near: boolean;
    far: boolean;
    view: number;
  }
  let height = 0; // the tall line's
  const tall = (wheel = 0) =>
    app.run<Tall>(
      `const [wheel, near, far, after, down, height] = arguments;
       const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
       const log = layers[layers.length - 1];
       if (wheel) log.dispatchEvent(new WheelEvent("wheel", { deltaY: wheel, bubbles: true, cancelable: true }));
       await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
       const top = log.getBoundingClientRect().top + log.clientTop;
       const view = log.clientHeight;
       const marker = (text) => [...log.querySelectorAll(".log-bold")].find((bold) => bold.textContent === text);
       const inside = (element) => {
         const r = element?.getBoundingClientRect();
         return !!r && r.height > 0 && r.top >= top && r.bottom <= top + view;
       };
       const row = marker("TALL-END")?.closest(".log-line")?.getBoundingClientRect();
       const next = [...log.querySelectorAll(".log-line")].find((line) => line.textContent === after)?.getBoundingClientRect();
       return {
         top: row ? row.top - top : null,
         bottom: row ? row.bottom - top : null,
         place: row ? row.top - top : down > 0 ? next.top - top - height : next.bottom - top,
         near: inside(marker(near)),
         far: inside(marker(far)),
         view,
       };`,
      wheel,
      near,
      far,
      after,
      down,
      height,
    );
  const press = async (key: string) => (await keys(key), tall());
  // Moves the view with `move` until `done`, checking that each move shifts the text by `by` px
  // (or, the last, back to where it was at the log's start or end: `rest`).
  async function through(move: () => Promise<Tall>, by: number, done: (shown: Tall) => boolean, rest = NaN) {
    let shown = await tall();
    for (let moves = 0; !done(shown); moves++) {
      expect(moves).toBeLessThan(1000);
      const next = await move();
      const rested = done(next) && Math.abs(next.place - rest) < 0.5;
      expect(next.place - shown.place).toBeCloseTo(rested ? rest - shown.place : -by, 0);
      shown = next;
    }
    return shown;
  }
  // The tall line wholly out of sight past the view's edge it was read towards.
  const gone = (shown: Tall) =>
    down > 0 ? shown.bottom === null || shown.bottom <= 0 : shown.top === null || shown.top >= shown.view;

  it("is read through to its far end with the wheel and the keys, on to the next line, and from its far end back; a search shows its end", async () => {
    await clickCard(`Tall ${at}`);
    await until(title).toBe(`Tall ${at}`);
    await until(badge).toBe("done");
    await until(async () => (await rowsInSight()).slice(-2)).toEqual(["line 1500", "\u2713 exit 0"]);
    const log = await inPanel(".run-log-layer:not([data-covered]) [role='log']");
    await log.click();
    const home = down > 0 ? Key.HOME : Key.END;
    await keys(home);
    if (down > 0) await until(async () => (await rowsInSight())[0]).toMatch(/^\$ node /);
    let shown = await tall();
    height = shown.bottom! - shown.top!;
    expect(height).toBeGreaterThan(10 * shown.view);
    const rest = shown.place;

    // The wheel, 100 px at a time: to the far end, past it to the next line, and back.
    shown = await through(
      () => tall(100 * down),
      100 * down,
      (at) => at.far,
    );
    expect(shown.near).toBe(false);
    await app.screenshot(`runroom-tall-line-from-${from}`);
    shown = await tall(down > 0 ? shown.bottom! : shown.top! - shown.view);
    expect(gone(shown)).toBe(true);
    expect(shown.place).toBeCloseTo(down > 0 ? -height : shown.view, 0);
    const inSight = await rowsInSight();
    expect(down > 0 ? inSight[0] : inSight.at(-1)).toBe(after);
    shown = await tall(-100 * down);
    expect(shown).toMatchObject({ far: true, near: false });
    expect(down > 0 ? shown.bottom : shown.view - shown.top!).toBeCloseTo(100, 0);
    shown = await through(
      () => tall(-100 * down),
      -100 * down,
      (at) => at.near,
      rest,
    );

    // Page Down and Space (or Page Up and Shift+Space) to the far end, the arrow on to the next
    // line, and the arrow and Page Up (or Page Down) back.
    await keys(home);
    await until(async () => (await tall()).place).toBeCloseTo(rest, 0);
    const line = await app.run<number>(
      `return document.querySelector("${PANEL} [role='log'] .log-probe").getBoundingClientRect().height`,
    );
    const page = shown.view - line;
    const [ahead, back] = down > 0 ? [Key.PAGE_DOWN, Key.PAGE_UP] : [Key.PAGE_UP, Key.PAGE_DOWN];
    const space = () =>
      (down > 0
        ? app.driver.actions().sendKeys(" ")
        : app.driver.actions().keyDown(Key.SHIFT).sendKeys(" ").keyUp(Key.SHIFT)
      ).perform();
    let presses = 0;
    shown = await through(
      async () => (await (presses++ % 2 ? space() : keys(ahead)), tall()),
      page * down,
      (at) => at.far,
    );
    expect(shown.near).toBe(false);
    const arrow = down > 0 ? Key.ARROW_DOWN : Key.ARROW_UP;
    shown = await through(() => press(arrow), line * down, gone);
    // The next line has come in at the edge, by less than one line.
    const past = down > 0 ? -(shown.place + height) : shown.place - shown.view;
    expect(past).toBeGreaterThan(-0.5);
    expect(past).toBeLessThan(line);
    shown = await through(
      () => press(down > 0 ? Key.ARROW_UP : Key.ARROW_DOWN),
      -line * down,
      (at) => at.far,
    );
    expect(shown.near).toBe(false);
    await through(
      () => press(back),
      -page * down,
      (at) => at.near,
      rest,
    );

    // A search for the marker at its end brings that into sight, far from the line's top.
    await withControl("f");
    await until(focusedLabel).toBe("Search the log");
    await keys("TALL-END");
    await until(matchInSight).toBe(true);
    // Expanded, the line wraps to fewer rows: the log stays filled, as far through the line.
    const narrow = await tall();
    await inPanel("button[aria-label='Expand']").click();
    await until(async () => (await layout()).place.width).toBe(1360);
    const wide = await tall();
    const rowsCover = await app.run<boolean>(
      `const layers = document.querySelectorAll("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
       const log = layers[layers.length - 1];
       const top = log.getBoundingClientRect().top + log.clientTop;
       const rows = [...log.querySelectorAll(".log-line")].map((row) => row.getBoundingClientRect());
       return rows[0].top <= top + 0.5 && rows.at(-1).bottom >= top + log.clientHeight - 0.5;`,
    );
    expect(rowsCover).toBe(true);
    if (down > 0)
      expect(-wide.top! / (wide.bottom! - wide.top!)).toBeCloseTo(-narrow.top! / (narrow.bottom! - narrow.top!), 1);
    await keys(Key.ESCAPE);
  });
});

describe("at 960 x 620", { timeout: 120_000 }, () => {
  beforeAll(() => resize(960, 620), 30_000);

  it("the drawer spans the window, its Stop stays in sight with the search open, and Tab never reaches the page under it", async () => {
    await clickCard("Serve");
    await until(badge).toBe("live");
    await until(() => app.run<boolean>("return document.getElementById('run-drawer') !== null")).toBe(true);
    await withControl("f");
    await until(focusedLabel).toBe("Search the log");
    const shown = await layout();
    expect(shown.place.width).toBe(960);
    expect(shown.log.height).toBeGreaterThanOrEqual(0.4 * 620);
    expect(shown.stop.bottom).toBeLessThanOrEqual(620);
    expect(shown.stopHit).toBe(true);
    await app.screenshot("runroom-960x620-drawer-search");

    const reached = new Set<string>();
    for (let press = 0; press < 30; press++) {
      await keys(Key.TAB);
      reached.add(
        await app.run<string>("return document.activeElement?.closest('.app-page') ? 'page' : 'drawer or header'"),
      );
    }
    expect([...reached]).toEqual(["drawer or header"]);

    await app.driver.findElement(By.xpath(`//*[@id='run-drawer']//button[normalize-space(.)='Stop']`)).click();
    await until(badge).toBe("stopped");
    await keys(Key.ESCAPE);
    await until(() => app.run<boolean>("return document.getElementById('run-drawer') === null")).toBe(true);
  });
});

describe.each(BIG)("a log of %i lines", { timeout: 600_000 }, (count) => {
  beforeAll(() => resize(1360, 860), 30_000);

  it("reaches its last line with End and draws the matches at its start, middle and end", async () => {
    // The first click after the window grows back from the drawer's size can
    // come while its layout still moves: the card is clicked once more when
    // no run of it is shown.
    await clickCard(`Count ${count}`);
    const shown = () => title().then((text) => text === `Count ${count}`);
    if (!(await app.driver.wait(shown, 5_000).catch(() => false))) await clickCard(`Count ${count}`);
    await until(title).toBe(`Count ${count}`);
    await until(badge, 500_000).toBe("done");
    // The child's last line, then the engine's mark of its exit.
    const end = [`id=${count};`, "\u2713 exit 0"];
    await until(async () => (await rowsInSight()).slice(-2)).toEqual(end);

    const log = await inPanel(".run-log-layer:not([data-covered]) [role='log']");
    await log.click();
    await keys(Key.HOME);
    await until(async () => (await rowsInSight())[0]).toMatch(/^\$ node /);
    await keys(Key.END);
    await until(async () => (await rowsInSight()).slice(-2)).toEqual(end);
    await app.screenshot(`runroom-${count}-end`);

    await withControl("f");
    for (const line of [1, 700_000, count]) {
      const field = await inPanel("input[aria-label='Search the log']");
      await field.clear();
      await field.sendKeys(`id=${line};`);
      await until(
        () => app.run<string>(`return document.querySelector("${PANEL} .log-search-count")?.textContent ?? ""`),
        120_000,
      ).toBe("1 of 1");
      await until(currentInSight).toBe(`id=${line};`);
      if (line === 700_000) await app.screenshot(`runroom-${count}-match-700000`);
    }
    await keys(Key.ESCAPE);
  });
});
