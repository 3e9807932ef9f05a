// The built UI in a plain browser, driven as a person would: the home screen
// without the host, projects and doors kept in local storage, and running
// refused with the desktop-only message.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { startPreview, type BrowserPreview } from "./harness";

let preview: BrowserPreview;
let page: Page;
let errors: string[];

beforeAll(async () => {
  preview = await startPreview();
});

afterAll(async () => {
  await preview?.close();
});

// A fresh page (and so fresh local storage) holding `document` when given.
async function open(document?: object): Promise<Page> {
  const context = await preview.browser.newContext({ viewport: { width: 1360, height: 860 } });
  page = await context.newPage();
  errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (document) {
    await page.addInitScript((text) => localStorage.setItem("vexa-home:doors:v1", text), JSON.stringify(document));
  }
  await page.goto(preview.url);
  return page;
}

const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("vexa-home:doors:v1") ?? "null"));

afterEach(async () => {
  expect(errors).toEqual([]);
  await page?.context().close();
});

it("shows the home screen without the host", async () => {
  await open();
  await expect.poll(() => page.getByRole("heading", { level: 1 }).textContent()).toBe("IRVO");
  expect(await page.evaluate(() => typeof window.__VEXA_HOST__)).toBe("undefined");
  expect(await page.getByRole("button", { name: /Open a door in any project…/ }).textContent()).toMatch(/Ctrl K$/);
  expect(await page.getByText("Company tools and sites").count()).toBe(1);
});

it("creates a project and a note door, both kept in local storage", async () => {
  await open();
  await page.getByRole("button", { name: "Add project" }).click();
  await page.getByLabel("Name").fill("Shop");
  await page.getByLabel("Description").fill("The web shop");
  await page.getByRole("button", { name: "Add project" }).last().click();
  await expect.poll(() => page.getByRole("heading", { level: 1 }).textContent()).toBe("Shop");
  expect(await page.evaluate(() => location.hash)).toBe("#/p/shop");

  await page.getByRole("button", { name: "New door" }).click();
  await page.getByRole("radio", { name: "Note" }).check();
  await page.getByLabel("Name").fill("Todo");
  await page.getByRole("button", { name: "Create door" }).click();
  await page.getByRole("textbox", { name: "Todo" }).pressSequentially("ship it");
  await expect
    .poll(async () => (await stored())?.doors?.find((door: { title: string }) => door.title === "Todo")?.text)
    .toBe("ship it");
  expect((await stored()).projects.map((project: { id: string }) => project.id)).toEqual(["default", "shop"]);
});

it("refuses to run a script with the desktop-only message", async () => {
  await open({
    projects: [{ id: "shop", title: "Shop" }],
    doors: [{ id: "d", projectId: "shop", kind: "script", title: "Deploy", file: "~/deploy.mjs" }],
  });
  await page.getByRole("button", { name: "Deploy", exact: true }).click();
  await expect.poll(() => page.getByRole("alert").textContent()).toMatch(/only works? in the desktop app$/);
  await page.keyboard.press("Control+1");
  await expect.poll(() => page.getByRole("alert").count()).toBe(2);
});
