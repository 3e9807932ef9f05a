// A project page of hundreds of doors, and a sidebar of hundreds of
// projects, in the real window: each draws only what is near its view, yet a
// person reaches every card and every project, by scrolling and by Tab. The
// launcher over those doors draws its first rows, and more as the selection
// moves down.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const DOORS = 300;
let app: Desktop;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "vexa-long-page-"));
  // Project openers, then links: two sections of different columns and card heights.
  const doors = Array.from({ length: DOORS }, (_, i) =>
    i < DOORS / 2
      ? { id: `o${i}`, projectId: "big", kind: "launch", title: `Opener ${i}`, steps: [] }
      : { id: `l${i}`, projectId: "big", kind: "link", title: `Link ${i}`, target: `https://example.com/${i}` },
  );
  // A second project, also longer than the window.
  for (let i = 0; i < 60; i++) {
    doors.push({
      id: `s${i}`,
      projectId: "small",
      kind: "link",
      title: `Small ${i}`,
      target: `https://example.com/s${i}`,
    });
  }
  const projects = [
    { id: "big", title: "Big" },
    { id: "small", title: "Small" },
  ];
  writeDataFile(home, { projects, doors });
  app = await launch({ home });
  await app.driver.wait(async () => (await app.driver.findElements(By.css("main .door"))).length > 0, 15_000);
}, 60_000);
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const drawnTitles = () =>
  app.run<string[]>(
    `return [...document.querySelectorAll("main .door-card-button")].map((b) => b.getAttribute("aria-label"));`,
  );
const focusedTitle = () => app.run<string | null>("return document.activeElement?.getAttribute('aria-label') ?? null");

// A card's pencil, shown while the pointer is over the card.
async function pencilOf(title: string) {
  const card = await app.driver.findElement(By.css(`main .door-card-button[aria-label="${title}"]`));
  await app.driver.actions().move({ origin: card }).perform();
  return app.driver.findElement(By.css(`main button[aria-label="Edit ${title}"]`));
}
const dialogTitle = () => app.run<string>(`return document.querySelector('[role="dialog"] #door-title')?.value ?? ""`);

// Tabs from wherever the focus is until it is on the card.
async function tabTo(title: string) {
  for (let press = 0; press < 40 && (await focusedTitle()) !== title; press++) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
  }
  expect(await focusedTitle()).toBe(title);
}

it("draws the cards near the view, and reaches card after card with Tab past them", async () => {
  const first = await drawnTitles();
  expect(first[0]).toBe("Opener 0");
  expect(first.length).toBeLessThan(DOORS / 2);
  await tabTo("Opener 0");
  const reached = ["Opener 0"];
  // Each card holds its button and its pencil.
  for (let press = 0; press < 2 * 60; press++) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
    const title = await focusedTitle();
    if (title && !title.startsWith("Edit ")) reached.push(title);
  }
  expect(reached.slice(0, 61)).toEqual(Array.from({ length: 61 }, (_, i) => `Opener ${i}`));
});

it("draws the last cards once the page is scrolled to its end, and they work", async () => {
  // The focus is on a card, where the test above left it: End scrolls the page to its end.
  // WebKit's animated scroll can stop short while the page below it is drawn, the more so on a
  // busy machine; End again goes on, as a person would press it again.
  const atEnd = () =>
    app.run<boolean>(
      `const main = document.querySelector("main"); return main.scrollTop + main.clientHeight >= main.scrollHeight - 1;`,
    );
  // The last card may be drawn below the view while the page is still on its way there, so
  // the titles count only once the page is at its end.
  const drawnAtEnd = async () => {
    if (await atEnd()) return drawnTitles();
    await app.driver.actions().sendKeys(Key.END).perform();
    return [];
  };
  await expect.poll(drawnAtEnd, { timeout: 15_000, interval: 300 }).toContain(`Link ${DOORS - 1}`);
  expect(await drawnTitles()).not.toContain("Opener 0");
  await (await pencilOf(`Link ${DOORS - 1}`)).click();
  await expect.poll(dialogTitle).toBe(`Link ${DOORS - 1}`);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
});

it("opens another project, and the same one again, at the top of its page", async () => {
  // The page is scrolled to its end, where the test above left it.
  const scrollTop = () => app.run<number>(`return document.querySelector("main").scrollTop;`);
  expect(await scrollTop()).toBeGreaterThan(0);
  await app.driver.findElement(By.css('[data-project="small"]')).click();
  await expect.poll(drawnTitles).toContain("Small 0");
  expect(await scrollTop()).toBe(0);
  await app.run(`document.querySelector("main").scrollTop = 200;`);
  await app.driver.findElement(By.css('[data-project="big"]')).click();
  await expect.poll(drawnTitles).toContain("Opener 0");
  expect(await scrollTop()).toBe(0);
});

it("keeps the launcher's selection drawn and in view as Down moves it past the rows drawn first", async () => {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
  await app.driver.wait(until.elementLocated(By.css('[role="combobox"]')), 5_000);
  for (let press = 0; press < 30; press++) await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
  const selection = () =>
    app.run<{ title: string; inView: boolean; drawn: number }>(`
      const row = document.querySelector('[role="option"][aria-selected="true"]');
      const list = document.querySelector('[role="listbox"]').getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return {
        title: row.querySelector(".launcher-title").textContent,
        inView: box.top >= list.top && box.bottom <= list.bottom,
        drawn: document.querySelectorAll('[role="option"]').length,
      };`);
  await expect.poll(selection).toMatchObject({ title: "Opener 30", inView: true });
  expect((await selection()).drawn).toBeLessThan(DOORS);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
});

describe("a sidebar of hundreds of projects", () => {
  const PROJECTS = 200;
  let many: Desktop;
  let manyHome: string;
  beforeAll(async () => {
    manyHome = mkdtempSync(join(tmpdir(), "vexa-long-sidebar-"));
    const projects = Array.from({ length: PROJECTS }, (_, i) => ({ id: `p${i}`, title: `Project ${i}` }));
    writeDataFile(manyHome, { projects, doors: [] });
    many = await launch({ home: manyHome });
    await many.driver.wait(async () => (await many.driver.findElements(By.css("[data-project]"))).length > 0, 15_000);
  }, 60_000);
  afterAll(async () => {
    await many?.close();
    rmSync(manyHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

  it("draws the rows near its view, and reaches project after project with Tab past them", async () => {
    const drawn = () =>
      many.run<string[]>(
        `return [...document.querySelectorAll('nav[aria-label="Projects"] [data-project]')].map((b) => b.dataset.project);`,
      );
    const focused = () => many.run<string | null>("return document.activeElement?.dataset.project ?? null");
    expect((await drawn()).length).toBeLessThan(PROJECTS / 2);
    for (let press = 0; press < 10 && (await focused()) !== "p0"; press++) {
      await many.driver.actions().sendKeys(Key.TAB).perform();
    }
    const reached = [await focused()];
    for (let press = 0; press < 60; press++) {
      await many.driver.actions().sendKeys(Key.TAB).perform();
      reached.push(await focused());
    }
    expect(reached).toEqual(Array.from({ length: 61 }, (_, i) => `p${i}`));
  });
});
