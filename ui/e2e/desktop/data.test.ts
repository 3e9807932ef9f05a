// The data file and the project environments through the real host: what is
// written, what is taken in, and what is never overwritten.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { formatDataDocument } from "../../src/doors/document";
import { seedDoors, seedProjects } from "../../src/doors/seeds";
import { identifier, launch, startDevServer, type Desktop } from "./harness";

const dataDir = (home: string) => join(home, ".local/share", identifier);
const projectIds = (app: Desktop) =>
  app.run<string[]>("return [...document.querySelectorAll('[data-project]')].map((e) => e.dataset.project)");

let devServer: { close(): Promise<void> };
beforeAll(async () => {
  devServer = await startDevServer();
});
afterAll(async () => {
  await devServer?.close();
});

async function withHome(prepare: (dir: string) => void, test: (home: string) => Promise<void>) {
  const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-"));
  try {
    mkdirSync(dataDir(home), { recursive: true });
    prepare(dataDir(home));
    await test(home);
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

describe("the data file", () => {
  it("is written with the seed document on a first start, before anything is drawn", async () => {
    const app = await launch();
    try {
      await expect.poll(() => projectIds(app), { timeout: 10_000 }).toEqual(["default"]);
      const expected = formatDataDocument({ projects: seedProjects(), doors: seedDoors() });
      expect(readFileSync(join(app.dataDir, "doors.json"), "utf8")).toBe(expected);
      expect(statSync(join(app.dataDir, "doors.json")).mode & 0o777).toBe(0o600);
    } finally {
      await app.close();
    }
  });

  it("takes in an edit made outside when the window regains focus", async () => {
    const app = await launch();
    try {
      await expect.poll(() => projectIds(app), { timeout: 10_000 }).toEqual(["default"]);
      const outside = { version: 1, projects: [{ id: "outside", title: "Outside" }], doors: [] };
      writeFileSync(join(app.dataDir, "doors.json"), `${JSON.stringify(outside, null, 2)}\n`);
      await app.run("window.dispatchEvent(new Event('focus')); return null;");
      await expect.poll(() => projectIds(app), { timeout: 10_000 }).toEqual(["outside"]);
    } finally {
      await app.close();
    }
  });

  it("is left untouched when it does not parse, and edits are refused with a message", async () => {
    const broken = '{ "projects": [ {"id": "mine"';
    await withHome(
      (dir) => writeFileSync(join(dir, "doors.json"), broken),
      async (home) => {
        const app = await launch({ home, dev: true });
        try {
          const path = join(dataDir(home), "doors.json");
          await expect
            .poll(() => app.run<string>("return document.body.innerText"), { timeout: 10_000 })
            .toContain(`${path} couldn't be read (`);
          expect(await app.run<string>("return document.body.innerText")).toContain(
            "Changes won't be saved until it's fixed.",
          );
          await app.run(`
            const { doorStore } = await import("/src/doors/store.ts");
            doorStore.addProject({ title: "Edited while broken" });
            await new Promise((r) => setTimeout(r, 400));
            await doorStore.flushSave();
            return null;`);
          expect(readFileSync(path, "utf8")).toBe(broken);
        } finally {
          await app.close();
        }
      },
    );
  });
});

describe("project environments", () => {
  it("round-trip through project-env.json, which only the owner can read", async () => {
    await withHome(
      () => {},
      async (home) => {
        const first = await launch({ home, dev: true });
        try {
          await first.run(`
            const { envStore } = await import("/src/doors/env.ts");
            await envStore.setProjectEnv("default", { API_TOKEN: "s3cret", EMPTY: "" });
            return null;`);
        } finally {
          await first.close();
        }
        const file = join(dataDir(home), "project-env.json");
        expect(statSync(file).mode & 0o777).toBe(0o600);
        expect(JSON.parse(readFileSync(file, "utf8"))).toEqual({ default: { API_TOKEN: "s3cret", EMPTY: "" } });
        const second = await launch({ home, dev: true });
        try {
          // The start-up reads the file while the page is already scriptable.
          await vi.waitFor(
            async () =>
              expect(
                await second.run(`
                  const { envStore } = await import("/src/doors/env.ts");
                  return envStore.projectEnv("default");`),
              ).toEqual({ API_TOKEN: "s3cret", EMPTY: "" }),
            { timeout: 15_000, interval: 100 },
          );
        } finally {
          await second.close();
        }
      },
    );
  });
});
