// The window as declared, and what quitting does to running processes.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { binary, identifier, launch, type Desktop } from "./harness";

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

describe("one window per data folder", () => {
  // The environment the harness gives a window with this HOME.
  const envOf = (home: string) => ({
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, ".run"),
  });
  // What the data folder holds outside the webview's own storage, with sizes and times.
  const listing = (folder: string) =>
    readdirSync(folder, { recursive: true, encoding: "utf8" })
      .filter((name) => !name.startsWith("webview"))
      .sort()
      .map((name) => {
        const stat = statSync(join(folder, name));
        return [name, stat.size, stat.mtimeMs];
      });

  it("a second start on the same data folder brings the first window forward and writes nothing", async () => {
    const app = await launch();
    try {
      await app.run(
        "return window.__VEXA_HOST__.invoke('write_text_file', { path: arguments[0], contents: 'x' })",
        join(app.dataDir, "kept.txt"),
      );
      const before = listing(app.dataDir);
      const second = spawnSync(binary, [], { env: envOf(app.home), timeout: 15_000, encoding: "utf8" });
      expect([second.status, second.stdout]).toEqual([0, expect.stringContaining("already running")]);
      expect(listing(app.dataDir)).toEqual(before);
      expect(await app.run("return typeof window.__VEXA_HOST__")).toBe("object");
    } finally {
      await app.close();
    }
  });

  it("a second start that cannot reach the running window says so and stops", () => {
    const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
    const folder = join(home, ".local/share", identifier);
    mkdirSync(folder, { recursive: true });
    // Another process holds the folder's lock, with no window behind it.
    const holder = spawn("flock", [join(folder, "instance.lock"), "sleep", "30"], { stdio: "ignore" });
    try {
      execFileSync("sh", [
        "-c",
        `for i in $(seq 50); do flock -n "$0" true || exit 0; sleep 0.1; done; exit 1`,
        join(folder, "instance.lock"),
      ]);
      const second = spawnSync(binary, [], { env: envOf(home), timeout: 15_000, encoding: "utf8" });
      expect(second.status).toBe(1);
      expect(second.stderr).toContain("already running with the data folder");
      expect(second.stderr).toContain("could not be reached");
    } finally {
      holder.kill();
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("windows with different data folders run side by side", async () => {
    const [one, two] = await Promise.all([launch(), launch()]);
    try {
      expect(await one.run("return typeof window.__VEXA_HOST__")).toBe("object");
      expect(await two.run("return typeof window.__VEXA_HOST__")).toBe("object");
    } finally {
      await Promise.all([one.close(), two.close()]);
    }
  });
});
