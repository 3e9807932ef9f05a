// Starts the real desktop binary under WebKitWebDriver with a throwaway HOME
// and XDG folders, and runs scripts in its window. Needs a display: the test
// command runs these suites under xvfb-run.
import { spawn, type ChildProcess } from "node:child_process";
import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http";

export const uiRoot = resolve(__dirname, "../..");
export const binary = resolve(process.env.VEXA_BINARY ?? join(__dirname, "../../../build/vexa-home"));
export const identifier = "dev.vexa.home";
/** Where the journeys' screenshots are written. */
export const screenshots = resolve(__dirname, "../../../build/screenshots");

// A window drawn without compositing answers a screenshot with its next frame,
// which a still page never draws: while one is taken, an invisible pixel
// changes in every animation frame.
const stirFrames = `
  const pixel = document.body.appendChild(document.createElement("div"));
  pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
  let shade = 0;
  const stir = () => {
    if (!pixel.isConnected) return;
    shade = 1 - shade;
    pixel.style.background = "rgba(0,0,0," + (shade + 1) / 1000 + ")";
    requestAnimationFrame(stir);
  };
  stir();
  window.__vexaStillAgain = () => pixel.remove();`;

/** Writes the data file that an app started on `home` opens; gives back its data directory. */
export function writeDataFile(home: string, document: { projects: unknown[]; doors: unknown[] }): string {
  const dataDir = join(home, ".local/share", identifier);
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, "doors.json"), `${JSON.stringify({ version: 1, ...document }, null, 2)}\n`);
  return dataDir;
}

export interface Desktop {
  driver: WebDriver;
  home: string;
  /** The application data directory inside the throwaway HOME. */
  dataDir: string;
  /** Runs a function body in the app's window; a returned promise is awaited. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  /** Writes a screenshot of the window to `screenshots`/`name`.png. */
  screenshot(name: string): Promise<void>;
  close(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? done(address.port) : fail(new Error("no port"))));
    });
  });
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

export interface LaunchOptions {
  env?: Record<string, string>;
  /** Load the UI from the Vite dev server on port 1420 (which must be running). */
  dev?: boolean;
  /** Reuse this HOME (and keep it at close) instead of a fresh throwaway one. */
  home?: string;
  /** Start this binary instead of the one in build/ (an installed copy, say). */
  binary?: string;
}

// Processes started for this HOME (the app and its web processes) may still be
// ending after the driver has gone; the folder is removed once they are gone.
export async function waitForProcessesOf(home: string, timeoutMs = 15_000): Promise<void> {
  const marker = `HOME=${home}\0`;
  const alive = () =>
    readdirSync("/proc").some((pid) => {
      if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker);
      } catch {
        return false;
      }
    });
  const deadline = Date.now() + timeoutMs;
  while (alive() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
}

/** The app's own processes (not its web processes) started from `program` with this HOME. */
export function appProcesses(home: string, program = binary): number[] {
  const marker = `HOME=${home}\0`;
  const exe = realpathSync(program);
  return readdirSync("/proc").flatMap((pid) => {
    if (!/^\d+$/.test(pid)) return [];
    try {
      const ours = readlinkSync(`/proc/${pid}/exe`) === exe;
      return ours && readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker) ? [Number(pid)] : [];
    } catch {
      return [];
    }
  });
}

// The page cannot close the window; the desktop ends the app with a signal.
async function endApp(home: string, program: string, timeoutMs = 15_000): Promise<void> {
  for (const pid of appProcesses(home, program)) process.kill(pid, "SIGTERM");
  const deadline = Date.now() + timeoutMs;
  while (appProcesses(home, program).length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
}

export async function launch(options: LaunchOptions = {}): Promise<Desktop> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
  const removeHome = () => {
    if (!options.home) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, ".run"),
    ...options.env,
  };
  mkdirSync(env.XDG_RUNTIME_DIR!, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const server = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  server.stderr?.on("data", (chunk: Buffer) => (log += chunk.toString()));
  try {
    await waitForDriver(port, server);
    const driver = await WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), {
      "webkitgtk:browserOptions": {
        binary: options.binary ?? binary,
        args: options.dev ? ["--automation", "--dev"] : ["--automation"],
      },
    });
    await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 15_000);
    return {
      driver,
      home,
      dataDir: join(env.XDG_DATA_HOME!, identifier),
      run: <T>(body: string, ...args: unknown[]) => driver.executeScript(body, ...args) as Promise<T>,
      async screenshot(name: string) {
        await driver.executeScript(stirFrames);
        try {
          const png = await driver.takeScreenshot();
          mkdirSync(screenshots, { recursive: true });
          writeFileSync(join(screenshots, `${name.replace(/\W+/g, "-")}.png`), png, "base64");
        } finally {
          await driver.executeScript("window.__vexaStillAgain?.()");
        }
      },
      async close() {
        await endApp(home, options.binary ?? binary);
        await driver.quit().catch(() => undefined);
        if (process.env.VEXA_E2E_LOG) console.log(log);
        if (server.exitCode === null) {
          const exited = new Promise((done) => server.once("exit", done));
          server.kill();
          await exited;
        }
        await waitForProcessesOf(home);
        removeHome();
      },
    };
  } catch (error) {
    server.kill();
    removeHome();
    throw new Error(`${String(error)}\n${log}`);
  }
}

/**
 * Serves the UI from source on port 1420, for windows launched with `dev: true`.
 * With `production`, React's production build is served (as the shipped app
 * has it), for benchmarks; it sets this process's NODE_ENV, which the dev
 * server reads, and keeps its pre-bundled modules apart from the usual ones.
 */
export async function startDevServer({ production = false } = {}): Promise<{ close(): Promise<void> }> {
  const { createServer } = await import("vite");
  if (production) process.env.NODE_ENV = "production";
  const server = await createServer({
    root: uiRoot,
    logLevel: "silent",
    server: { port: 1420, strictPort: true },
    ...(production && { mode: "production", cacheDir: "node_modules/.vite-production" }),
  });
  await server.listen();
  return { close: () => server.close() };
}
