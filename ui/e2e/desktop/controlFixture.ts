// A window with a few doors for the command line and the MCP server to
// drive, and the environment that points them at its data folder.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binary, freePort, launch, writeDataFile, type Desktop } from "./harness";

export interface ControlWindow {
  app: Desktop;
  /** The environment of a process of the same user on the same data folder. */
  env: Record<string, string>;
  port: number;
  close(): Promise<void>;
}

export async function launchWithDoors(): Promise<ControlWindow> {
  const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
  const shop = join(home, "shop");
  mkdirSync(shop);
  const port = await freePort();
  const serve = `node -e "require('http').createServer((q, r) => r.end('ok')).listen(${port}, '127.0.0.1', () => console.log('listening on ${port}'))"`;
  writeDataFile(home, {
    projects: [
      { id: "shop", title: "Shop", path: shop },
      { id: "blog", title: "Blog", path: shop },
    ],
    doors: [
      {
        id: "hello",
        projectId: "shop",
        kind: "launch",
        title: "Say hello",
        steps: [{ id: "s1", kind: "shell", cmd: "echo hello; echo world" }],
      },
      {
        id: "break",
        projectId: "shop",
        kind: "launch",
        title: "Break",
        steps: [{ id: "s2", kind: "shell", cmd: "echo oops; exit 3" }],
      },
      {
        id: "serve",
        projectId: "shop",
        kind: "launch",
        title: "Serve",
        steps: [{ id: "s3", kind: "shell", cmd: serve, background: true, waitPort: port }],
      },
      {
        id: "blog-hello",
        projectId: "blog",
        kind: "launch",
        title: "Say hello",
        steps: [{ id: "s4", kind: "shell", cmd: "echo blog" }],
      },
      { id: "idea", projectId: "shop", kind: "note", title: "Idea", text: "" },
    ],
  });
  const app = await launch({ home });
  const env = {
    ...(process.env as Record<string, string>),
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
  };
  return {
    app,
    env,
    port,
    async close() {
      await app.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface Ran {
  code: number;
  stdout: string;
  stderr: string;
}

/** Runs `vexa-home` with these arguments; never rejects. */
export function cli(env: Record<string, string>, ...args: string[]): Promise<Ran> {
  return new Promise((done) => {
    execFile(binary, args, { env, timeout: 60_000 }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === "number" ? error.code : -1) : 0;
      done({ code, stdout, stderr });
    });
  });
}

/** The run panel's text. */
export const panelText = (app: Desktop) =>
  app.run<string>('return document.querySelector("aside[aria-label=\'Run output\']")?.textContent ?? ""');
