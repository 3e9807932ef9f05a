import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeHost, type FakeHost } from "../../test/fakeHost";
import type { Findings } from "./foundCommand";

let host: FakeHost;

async function load() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  return import("./findCommands");
}

beforeEach(() => vi.useRealTimers());
afterEach(() => {
  delete window.__VEXA_HOST__;
});

const P = "/home/me/web";

describe("findCommands", () => {
  it("reads package.json, the Makefile make would take and the Procfile, each group in file order", async () => {
    const { findCommands } = await load();
    host.files.set(`${P}/package.json`, JSON.stringify({ scripts: { dev: "vite", lint: "eslint ." } }));
    host.files.set(`${P}/pnpm-lock.yaml`, "lockfileVersion: 9\n");
    host.files.set(`${P}/Makefile`, "test:\n\tgo test\n");
    host.files.set(`${P}/GNUmakefile`, "gnu:\n");
    host.files.set(`${P}/Procfile`, "worker: node worker.js\n");
    host.files.set(`${P}/src/Procfile`, "deep: x\n");
    expect(await findCommands(`${P}/`)).toEqual({
      files: [
        {
          file: "package.json",
          commands: [
            { name: "dev", cmd: "pnpm run dev", background: true, waitPort: 5173 },
            { name: "lint", cmd: "pnpm run lint", background: false },
          ],
        },
        { file: "GNUmakefile", commands: [{ name: "gnu", cmd: "make gnu", background: false }] },
        { file: "Procfile", commands: [{ name: "worker", cmd: "node worker.js", background: true }] },
      ],
      notes: [],
    } satisfies Findings);
    const reads = vi.mocked(host.bridge.invoke).mock.calls.filter(([command]) => command === "read_text_file");
    expect(reads.map(([, args]) => args)).toEqual([
      { path: `${P}/package.json`, maxBytes: 1024 * 1024 },
      { path: `${P}/GNUmakefile`, maxBytes: 1024 * 1024 },
      { path: `${P}/Procfile`, maxBytes: 1024 * 1024 },
    ]);
  });

  it("skips each file that cannot be read, is too large or does not parse with one line, and keeps the others", async () => {
    const { findCommands } = await load();
    host.files.set(`${P}/package.json`, '{"scripts": {"dev": "vite",}}');
    host.files.set(`${P}/Makefile`, "");
    host.unreadable.set(`${P}/Makefile`, "not a regular file");
    host.files.set(`${P}/Procfile`, `web: node server.js\n#${"x".repeat(2 * 1024 * 1024)}\n`);
    expect(await findCommands(P)).toEqual({
      files: [],
      notes: [
        expect.stringMatching(new RegExp(`^Could not parse ${P}/package.json: .*JSON`)),
        `Could not read ${P}/Makefile: not a regular file`,
        `Could not read ${P}/Procfile: File too large`,
      ],
    });
  });

  it("tells how many scripts are not text, and offers the rest", async () => {
    const { findCommands } = await load();
    host.files.set(`${P}/package.json`, JSON.stringify({ scripts: { dev: "vite", n: 1, o: {} } }));
    const found = await findCommands(P);
    expect(found.files.map((f) => f.commands.map((c) => c.name))).toEqual([["dev"]]);
    expect(found.notes).toEqual([`${P}/package.json: 2 scripts are not text and left out`]);
  });

  it("offers nothing for a folder that is gone or holds none of the files, and says why a folder cannot be read", async () => {
    const { findCommands } = await load();
    expect(await findCommands("/home/me/gone")).toEqual({ files: [], notes: [] });
    host.files.set(`${P}/README.md`, "# web\n");
    host.files.set(`${P}/package.json`, JSON.stringify({ name: "web" }));
    expect(await findCommands(P)).toEqual({ files: [], notes: [] });
    host.unreadable.set(P, "Permission denied");
    expect(await findCommands(P)).toEqual({ files: [], notes: [`Could not read ${P}: Permission denied`] });
  });
});

describe("the found store", () => {
  it("keeps findings per folder, looks once more when asked during a look, and leaves equal findings alone", async () => {
    await load();
    const { createFoundStore } = await import("./foundStore");
    const looks: Array<{ folder: string; answer: (found: Findings) => void }> = [];
    const store = createFoundStore((folder) => new Promise((answer) => looks.push({ folder, answer })));
    const heard = vi.fn();
    store.subscribe(heard);
    const first = store.refresh("/a");
    void store.refresh("/a");
    void store.refresh("/a");
    expect(looks).toHaveLength(1);
    const found: Findings = { files: [], notes: ["x"] };
    looks[0]!.answer(found);
    await vi.waitFor(() => expect(looks).toHaveLength(2));
    looks[1]!.answer({ files: [], notes: ["x"] });
    await first;
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.getState().get("/a")).toBe(found);
    void store.refresh("/a");
    looks[2]!.answer({ files: [], notes: ["y"] });
    await vi.waitFor(() => expect(store.getState().get("/a")?.notes).toEqual(["y"]));
    expect(heard).toHaveBeenCalledTimes(2);
  });
});
