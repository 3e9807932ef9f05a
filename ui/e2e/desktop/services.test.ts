// A project opener that starts this project's own UI dev server (`npm run dev`
// in ui/, on port 1420) as a background step waiting for its address: the
// panel says when the address answered and shows the port the server holds.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, uiRoot, writeDataFile, type Desktop } from "./harness";

let app: Desktop;
const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));

beforeAll(async () => {
  writeDataFile(home, {
    projects: [{ id: "ui", title: "UI", path: uiRoot }],
    doors: [
      {
        id: "dev-server",
        projectId: "ui",
        kind: "launch",
        title: "UI dev server",
        steps: [{ id: "s1", kind: "shell", cmd: "npm run dev", background: true, waitUrl: "http://localhost:1420/" }],
      },
    ],
  });
  app = await launch({ home });
}, 60_000);
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const panel = () =>
  app.run<string>('return document.querySelector("aside[aria-label=\'Run output\']")?.textContent ?? ""');
const until = <T>(read: () => Promise<T> | T, timeout = 60_000) => expect.poll(read, { timeout, interval: 200 });

describe("a dev server behind an address wait", { timeout: 180_000 }, () => {
  it("waits for its address, shows port 1420 in the panel, and frees it when stopped", async () => {
    await app.driver.findElement(By.xpath('//nav[@aria-label="Projects"]//button[@data-project="ui"]')).click();
    await app.driver
      .findElement(By.xpath('//button[normalize-space(.)="UI dev server" or @aria-label="UI dev server"]'))
      .click();
    await until(panel).toContain("\u2026 waiting for localhost:1420/");
    await until(panel).toMatch(/\u2713 localhost:1420\/ answered 200 in \d+\.\d s/);
    const load = () => app.run<string>('return document.querySelector(".run-load")?.textContent ?? ""');
    await until(load).toContain("localhost:1420");
    expect(await load()).toMatch(/ MB$/);
    const href = await app.run<string>('return document.querySelector(".run-load a")?.getAttribute("href") ?? ""');
    expect(href).toBe("http://localhost:1420/");

    await app.driver.findElement(By.xpath('//aside//button[normalize-space(.)="Stop"]')).click();
    await until(async () => {
      try {
        await fetch("http://127.0.0.1:1420/");
        return "answers";
      } catch {
        return "free";
      }
    }, 20_000).toBe("free");
  });
});
