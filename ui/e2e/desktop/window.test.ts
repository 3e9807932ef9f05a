// The window as declared, and what quitting does to running processes.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeRequests, type CloseRequests } from "./closeRequest";
import { binary, identifier, launch, waitForProcessesOf, type Desktop } from "./harness";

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

// A screen of its own for one window: a second X server of the given size.
async function screenOf(width: number, height: number): Promise<{ display: string; close(): void }> {
  const server = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise<string>((done, fail) => {
    let out = "";
    server.stdout.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("\n")) done(`:${out.trim()}`);
    });
    server.once("exit", (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, close: () => server.kill() };
}

it("on a 1366 x 768 screen the window first opens at 90% of it", async () => {
  const screen = await screenOf(1366, 768);
  try {
    const app = await launch({ env: { DISPLAY: screen.display } });
    try {
      expect(await app.run("return [innerWidth, innerHeight]")).toEqual([1229, 691]);
    } finally {
      await app.close();
    }
  } finally {
    screen.close();
  }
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

// The environment the harness gives a window with this HOME.
const envOf = (home: string) => ({
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, ".local/share"),
  XDG_CONFIG_HOME: join(home, ".config"),
  XDG_CACHE_HOME: join(home, ".cache"),
  XDG_RUNTIME_DIR: join(home, ".run"),
});

describe("one window per data folder", () => {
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

// Without WebDriver, which answers a leave-page question itself: the app as a
// person starts it, keys and clicks from xdotool, close requests as a desktop
// sends them.
describe("closing the window", { timeout: 90_000 }, () => {
  const xdotool = (...args: string[]) =>
    execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
  let desktop: CloseRequests;
  beforeAll(async () => {
    desktop = await closeRequests();
  });
  afterAll(async () => {
    await desktop?.close();
  });
  // The process's shown top-level window, or "" while it has none.
  const windowOf = (pid: number) => {
    try {
      return xdotool("search", "--onlyvisible", "--pid", String(pid)).trim().split("\n").at(-1) ?? "";
    } catch {
      return "";
    }
  };

  // The app on a data folder with one script door, its file saved; typing `text` into its page leaves it unsaved.
  async function scriptPage(text: string) {
    const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
    const script = join(home, "hello.mjs");
    writeFileSync(script, "// hello\n");
    const folder = join(home, ".local/share", identifier);
    mkdirSync(folder, { recursive: true });
    mkdirSync(join(home, ".run"), { recursive: true, mode: 0o700 });
    const document = {
      version: 1,
      projects: [{ id: "demo", title: "Demo" }],
      doors: [{ id: "hello", projectId: "demo", kind: "script", title: "Say hello", file: script }],
    };
    writeFileSync(join(folder, "doors.json"), JSON.stringify(document));
    const app = spawn(binary, [], { env: envOf(home), stdio: "ignore" });
    const exited = new Promise<number | null>((done) => app.once("exit", done));
    const ended = () => app.exitCode !== null || app.signalCode !== null;
    const cleanup = async () => {
      if (!ended()) app.kill("SIGTERM");
      await exited;
      await waitForProcessesOf(home);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    };
    await expect.poll(() => windowOf(app.pid!), { timeout: 15_000 }).toMatch(/^\d+$/);
    const window = Number(windowOf(app.pid!));
    xdotool("windowfocus", "--sync", String(window));
    await pause(2_000);
    // The launcher finds the door; Control+Enter opens its page; a click in the editor, then the keys.
    xdotool("key", "ctrl+k");
    await pause(300);
    xdotool("type", "say hello");
    xdotool("key", "ctrl+Return");
    // The editor takes the keys once a saved word reaches the file; a slow machine may not show the page at once.
    const saved = async () => {
      try {
        await expect.poll(() => readFileSync(script, "utf8"), { timeout: 5_000 }).toContain("ready");
        return true;
      } catch {
        return false;
      }
    };
    for (let attempt = 1; ; attempt++) {
      await pause(1_500);
      xdotool("mousemove", "--window", String(window), "600", "400", "click", "1");
      xdotool("type", " ready");
      xdotool("key", "ctrl+s");
      if (await saved()) break;
      if (attempt === 3) {
        await cleanup();
        throw new Error("the script page never took the keys");
      }
    }
    xdotool("type", text);
    await pause(300);
    return { app, window, script, exited, ended, cleanup };
  }

  it("with unsaved text asks first: staying keeps the window and the text, a second request asks once, leaving ends the app", async () => {
    const page = await scriptPage("hello");
    try {
      await desktop.send(page.window);
      await desktop.send(page.window);
      // Time for the question to be on screen before it is answered.
      await pause(3_000);
      expect(page.ended()).toBe(false);
      // Escape is "Stay on page"; the page then takes keys again: no second question is left on screen.
      xdotool("key", "Escape");
      await pause(500);
      xdotool("type", " kept");
      xdotool("key", "ctrl+s");
      await expect.poll(() => readFileSync(page.script, "utf8"), { timeout: 5_000 }).toContain("hello kept");
      expect(page.ended()).toBe(false);

      xdotool("type", " more");
      await pause(300);
      await desktop.send(page.window);
      await pause(3_000);
      expect(page.ended()).toBe(false);
      // Enter is "Leave page".
      xdotool("key", "Return");
      expect(await page.exited).toBe(0);
      expect(readFileSync(page.script, "utf8")).not.toContain("more");
    } finally {
      await page.cleanup();
    }
  });

  it("a page that no longer answers cannot hold the window", async () => {
    const page = await scriptPage("hello");
    // The app's web processes: the ones it started.
    const children = execFileSync("pgrep", ["-P", String(page.app.pid)], { encoding: "utf8" })
      .trim()
      .split("\n")
      .map(Number);
    try {
      for (const pid of children) process.kill(pid, "SIGSTOP");
      // The view does not wait long for a page's answer to a close request.
      await expect
        .poll(
          async () => {
            await desktop.send(page.window);
            return page.ended();
          },
          { timeout: 30_000, interval: 1_000 },
        )
        .toBe(true);
      expect(await page.exited).toBe(0);
    } finally {
      // Stopped, they would not notice that the app has gone.
      for (const pid of children) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
      await page.cleanup();
    }
  });

  it("with nothing unsaved closes at once", async () => {
    const page = await scriptPage("");
    try {
      await desktop.send(page.window);
      expect(await page.exited).toBe(0);
    } finally {
      await page.cleanup();
    }
  });
});
