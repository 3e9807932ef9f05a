// The working pages in the browser preview (the built UI in Chromium, no
// host): settings, the launcher, and the script page's text for browsers.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startPreview, type BrowserPreview } from "./harness";

let preview: BrowserPreview;

const document = {
  projects: [{ id: "demo", title: "Demo" }],
  doors: [
    { id: "say-hello", projectId: "demo", kind: "script", title: "Say hello", file: "~/demo/hello.mjs" },
    { id: "docs", projectId: "demo", kind: "link", title: "Docs site", target: "https://example.com/docs" },
  ],
};

beforeAll(async () => {
  preview = await startPreview();
});

afterAll(async () => {
  await preview?.close();
});

async function openApp(hash: string): Promise<{ page: Page; errors: string[] }> {
  const page = await preview.browser.newPage({ viewport: { width: 1360, height: 860 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript((doc) => {
    if (!localStorage.getItem("vexa-home:doors:v1")) localStorage.setItem("vexa-home:doors:v1", JSON.stringify(doc));
  }, document);
  await page.goto(`${preview.url}${hash}`);
  return { page, errors };
}

it("settings: one sentence about browser storage, and a flow builder address that can be saved", async () => {
  const { page, errors } = await openApp("#/settings");
  await page.getByRole("heading", { name: "How doors work" }).waitFor();
  const data = page.getByRole("region", { name: "02 · Where your data lives" });
  expect(await data.innerText()).toContain("In the browser preview, data is kept in this browser's localStorage.");
  expect(await data.getByRole("button").count()).toBe(0);
  const field = page.getByRole("textbox", { name: "Flow builder address" });
  await field.fill("flow.example.com");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("That isn't a URL.").waitFor();
  await field.fill(" http://127.0.0.1:3000 ");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("Flow builder: http://127.0.0.1:3000/").waitFor();
  expect(await page.evaluate(() => localStorage.getItem("vexa-home:flow-builder-url"))).toBe("http://127.0.0.1:3000/");
  expect(errors).toEqual([]);
});

it("the launcher: Control+K, two words, Enter; a script says it needs the desktop app", async () => {
  const { page, errors } = await openApp("#/p/demo");
  await page.getByRole("button", { name: "Settings" }).waitFor();
  await page.keyboard.press("Control+k");
  const field = page.getByRole("combobox", { name: "Search doors" });
  await field.waitFor();
  await page.keyboard.type("hello demo");
  expect(await page.getByRole("option").allInnerTexts()).toEqual([expect.stringContaining("Say hello")]);
  await page.keyboard.press("Enter");
  await page.getByText("Running scripts only works in the desktop app").waitFor();
  expect(await field.count()).toBe(0);

  await page.keyboard.press("Control+k");
  await page.keyboard.type("nothing like it");
  await page.getByText("No door matches.").waitFor();
  await page.getByRole("button", { name: "Create one" }).click();
  // The door editor takes the launcher's place.
  await field.waitFor({ state: "detached" });
  expect(errors).toEqual([]);
});

it("the script page says scripts are edited in the desktop app", async () => {
  const { page, errors } = await openApp("#/script/say-hello");
  await page.getByText("Scripts can be edited and run in the desktop app.").waitFor();
  expect(await page.getByRole("heading", { name: "Say hello" }).count()).toBe(1);
  expect(await page.getByRole("textbox", { name: "Script source" }).count()).toBe(0);
  expect(errors).toEqual([]);
});
