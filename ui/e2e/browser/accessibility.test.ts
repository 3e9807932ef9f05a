// axe-core over the UI in Chromium: every page and dialog a person reaches,
// each with the states worth looking at. The browser preview shows what it
// can without a host; the views that need one (a run's output, the commands
// found in a folder) get a small stand-in for the host's commands.
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPreview, type BrowserPreview } from "./harness";

let preview: BrowserPreview;

const FOLDER = "/home/me/demo";
const document = {
  projects: [
    { id: "demo", title: "Demo", path: FOLDER, description: "The demo app" },
    { id: "empty", title: "Empty" },
  ],
  doors: [
    {
      id: "open",
      projectId: "demo",
      kind: "launch",
      title: "Open workspace",
      steps: [
        { id: "a", kind: "app", app: "cursor" },
        { id: "b", kind: "shell", cmd: "npm run dev", background: true, waitPort: 3000 },
        { id: "c", kind: "url", url: "http://localhost:3000" },
      ],
      retry: { count: 2, delay: "5s" },
    },
    { id: "say-hello", projectId: "demo", kind: "script", title: "Say hello", file: "~/demo/hello.mjs" },
    { id: "sync", projectId: "demo", kind: "flow", title: "Sync ledger", url: "https://flow.example.com/b/1" },
    { id: "docs", projectId: "demo", kind: "link", title: "Docs site", target: "https://example.com/docs" },
    { id: "todo", projectId: "demo", kind: "note", title: "Todo", text: "ship it" },
  ],
};

beforeAll(async () => {
  preview = await startPreview();
});

afterAll(async () => {
  await preview?.close();
});

// A stand-in for the desktop host: the data file and the project folder's
// files in memory, git state, and child processes that print two lines and
// end well.
function standInHost(files: Record<string, string>) {
  const listeners = new Map<string, Array<(payload: unknown) => void>>();
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((listen) => listen(payload));
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    app_data_dir: () => "/home/me/.local/share/dev.vexa.home",
    data_file: () => "/home/me/.local/share/dev.vexa.home/doors.json",
    scripts_dir: ({ projectId }) => `/home/me/.local/share/dev.vexa.home/scripts/${String(projectId)}`,
    read_text_file: ({ path }) => files[String(path).replace(/^~\//, "/home/me/")] ?? null,
    write_text_file: ({ path, contents }) => {
      files[String(path)] = String(contents);
      return null;
    },
    list_folder: ({ path }) => {
      const folder = String(path).replace(/\/+$/, "");
      const below = Object.keys(files).filter((file) => file.startsWith(`${folder}/`));
      return below.length ? [...new Set(below.map((file) => file.slice(folder.length + 1).split("/")[0]))] : null;
    },
    git_state: () => ({ branch: "main", detached: false, changed: 2 }),
    process_stats: () => ({}),
    prune_run_logs: () => 0,
    run_process: ({ procId }) => {
      setTimeout(() => {
        emit("door://log", { procId, stream: "stdout", line: "hello from the script" });
        emit("door://log", { procId, stream: "stderr", line: "✓ done" });
        emit("door://exit", { procId, code: 0 });
      }, 50);
      return null;
    },
  };
  const host = {
    platform: "linux",
    titleBarInset: 16,
    invoke: async (command: string, args?: Record<string, unknown>) =>
      command in commands ? commands[command]!(args ?? {}) : null,
    listen: async (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () => undefined;
    },
    homeDir: async () => "/home/me",
  };
  Object.defineProperty(window, "__VEXA_HOST__", { value: Object.freeze(host) });
}

async function openApp(hash: string, { desktop = false, seeds = false } = {}): Promise<Page> {
  // axe needs a page of a context of its own.
  const context = await preview.browser.newContext({ viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  if (desktop) {
    await page.addInitScript(standInHost, {
      "/home/me/.local/share/dev.vexa.home/doors.json": JSON.stringify({ version: 1, ...document }),
      [`${FOLDER}/package.json`]: JSON.stringify({ scripts: { dev: "vite", test: "vitest" } }),
      [`${FOLDER}/Makefile`]: ".PHONY: lint\nlint:\n\teslint .\n",
    });
  } else if (!seeds) {
    await page.addInitScript((doc) => {
      if (!localStorage.getItem("vexa-home:doors:v1")) localStorage.setItem("vexa-home:doors:v1", JSON.stringify(doc));
    }, document);
  }
  await page.goto(`${preview.url}${hash}`);
  await page.getByRole("button", { name: "Settings" }).waitFor();
  return page;
}

// axe's findings as "rule (impact): where" lines, for the failure message.
async function findings(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).analyze();
  return violations.flatMap((violation) =>
    violation.nodes.map((node) => `${violation.id} (${violation.impact}): ${node.target.join(" ")}`),
  );
}

describe("accessibility (axe-core)", () => {
  it.each<{ view: string; hash: string; desktop?: boolean; seeds?: boolean; open?: (page: Page) => Promise<void> }>([
    { view: "the home page on first start", hash: "#/", seeds: true },
    { view: "a project page with every kind of card", hash: "#/p/demo" },
    { view: "a project page without doors", hash: "#/p/empty" },
    {
      view: "the launcher",
      hash: "#/p/demo",
      open: async (page) => {
        await page.keyboard.press("Control+k");
        await page.getByRole("option").first().waitFor();
      },
    },
    {
      view: "the door editor, new script door",
      hash: "#/p/demo",
      open: (page) => page.getByRole("button", { name: "New door" }).click(),
    },
    {
      view: "the door editor, a project opener with its retries open",
      hash: "#/p/demo",
      open: async (page) => {
        await page.getByRole("button", { name: "Edit Open workspace" }).click();
        await page.getByRole("dialog").waitFor();
      },
    },
    {
      view: "the project dialog",
      hash: "#/p/demo",
      open: (page) => page.getByRole("button", { name: "Edit project" }).click(),
    },
    {
      view: "the found-commands dialog",
      hash: "#/p/demo",
      desktop: true,
      open: async (page) => {
        await page.getByRole("button", { name: /^Found \d+ commands?$/ }).click();
        await page.getByRole("dialog").waitFor();
      },
    },
    { view: "the settings page", hash: "#/settings" },
    {
      view: "the run view after a script ran",
      hash: "#/p/demo",
      desktop: true,
      open: async (page) => {
        await page.getByRole("button", { name: "Say hello", exact: true }).click();
        await page.getByText("hello from the script").waitFor();
      },
    },
  ])("$view has no finding", async ({ hash, desktop, seeds, open }) => {
    const page = await openApp(hash, { desktop, seeds });
    try {
      await open?.(page);
      // Overlays fade in; axe looks at what is finally drawn.
      await page.waitForTimeout(300);
      expect(await findings(page)).toEqual([]);
    } finally {
      await page.context().close();
    }
  });
});
