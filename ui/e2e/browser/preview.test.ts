// The built UI in a plain browser: it loads without the host and says which
// features need the desktop app.
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import { afterAll, beforeAll, expect, it } from "vitest";

let server: PreviewServer;
let browser: Browser;

beforeAll(async () => {
  server = await preview({
    root: resolve(__dirname, "../.."),
    preview: { port: 0, host: "127.0.0.1" },
    logLevel: "silent",
  });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((done) => server?.httpServer.close(() => done()));
});

it("runs without the host and says what needs the desktop app", async () => {
  const page = await browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(server.resolvedUrls!.local[0]!);
  await expect.poll(() => page.textContent("main")).toContain("Browser preview");
  expect(await page.evaluate(() => typeof window.__VEXA_HOST__)).toBe("undefined");
  expect(errors).toEqual([]);
});
