// The window as declared, and what quitting does to running processes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, type Desktop } from "./harness";

function running(pattern: string): number {
  try {
    return execFileSync("pgrep", ["-f", pattern]).toString().trim().split("\n").length;
  } catch {
    return 0;
  }
}

describe("the main window", () => {
  let app: Desktop;
  beforeAll(async () => {
    app = await launch();
  });
  afterAll(async () => {
    await app?.close();
  });

  it("opens at 1360 x 860 with the UI served from the binary", async () => {
    const [width, height, title, href] = await app.run<[number, number, string, string]>(
      "return [innerWidth, innerHeight, document.title, location.href]",
    );
    expect([width, height]).toEqual([1360, 860]);
    expect(title).toBe("VE,XA | Lintora");
    expect(href).toBe("vexa://app/index.html");
    expect(await app.driver.getTitle()).toBe("VE,XA | Lintora");
  });

  it("does not shrink below 960 x 620", async () => {
    await app.driver.manage().window().setRect({ width: 500, height: 400 });
    await new Promise((r) => setTimeout(r, 300));
    const [width, height] = await app.run<[number, number]>("return [innerWidth, innerHeight]");
    expect(width).toBeGreaterThanOrEqual(960);
    expect(height).toBeGreaterThanOrEqual(620);
  });
});

it("quitting sends every running process group a termination signal", async () => {
  const app = await launch();
  const marker = `sleep 4${Date.now() % 1000}.25`;
  try {
    await app.run(
      `
      const h = window.__VEXA_HOST__;
      await h.invoke("run_process", { procId: "one", script: arguments[0] });
      await h.invoke("run_process", { procId: "two", script: arguments[0] + " & wait" });
      return null;`,
      marker,
    );
    await expect.poll(() => running(`^${marker}$`), { timeout: 10_000 }).toBe(2);
  } finally {
    await app.close();
  }
  await expect.poll(() => running(`^${marker}$`), { timeout: 10_000 }).toBe(0);
});

it("keeps the page's local storage across restarts", async () => {
  const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
  try {
    const first = await launch({ home });
    await first.run("localStorage.setItem('vexa-home:check', 'kept'); return null;");
    await first.close();
    const second = await launch({ home });
    expect(await second.run("return localStorage.getItem('vexa-home:check')")).toBe("kept");
    await second.close();
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
