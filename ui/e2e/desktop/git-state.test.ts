// A project's git state in the real window, from real repositories: the
// header shows the branch and "2 changed", the sidebar marks that project and
// one whose page was never shown, and once the changes are committed the
// window reads again on focus and they go away. A folder outside git shows
// nothing.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

let app: Desktop;
let scratch: string;
let repo: string;

const git = (...args: string[]) => gitIn(repo, ...args);
const gitIn = (folder: string, ...args: string[]) =>
  execFileSync("git", ["-c", "user.name=Tester", "-c", "user.email=tester@example.com", ...args], {
    cwd: folder,
    stdio: "ignore",
  });
const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 20_000, interval: 100 });

// What the header's git line and each sidebar row's change mark say.
const shown = () =>
  app.run<{ git: string; marks: Record<string, string> }>(
    `return {
       git: document.querySelector(".project-git")?.textContent ?? "",
       marks: Object.fromEntries([...document.querySelectorAll(".sidebar-project")].map((row) =>
         [row.querySelector(".sidebar-project-title").textContent,
          row.querySelector("[role=img][aria-label$=changed]")?.getAttribute("aria-label") ?? ""])),
     };`,
  );

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "vexa-git-e2e-"));
  repo = join(scratch, "web");
  mkdirSync(join(repo, "src"), { recursive: true });
  mkdirSync(join(scratch, "notes"));
  git("init", "-q", "-b", "main");
  writeFileSync(join(repo, "src/app.ts"), "export {};\n");
  git("add", "-A");
  git("commit", "-q", "-m", "first");
  git("checkout", "-q", "-b", "feature/login");
  writeFileSync(join(repo, "src/app.ts"), "export const login = true;\n");
  writeFileSync(join(repo, "notes.md"), "todo\n");
  const api = join(scratch, "api");
  mkdirSync(api);
  gitIn(api, "init", "-q", "-b", "main");
  writeFileSync(join(api, "server.ts"), "export {};\n");
  const home = join(scratch, "home");
  writeDataFile(home, {
    projects: [
      { id: "web", title: "Web", path: repo },
      { id: "notes", title: "Notes", path: join(scratch, "notes") },
      { id: "api", title: "Api", path: api },
    ],
    doors: [],
  });
  app = await launch({ home });
}, 60_000);

afterAll(async () => {
  await app?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe("a project's git state", () => {
  it("shows the branch and the changed files, and marks the project in the sidebar", async () => {
    await app.run(`location.hash = "#/p/web"`);
    await until(shown).toEqual({
      git: "feature/login2 changed",
      marks: { Web: "2 changed", Notes: "", Api: "1 changed" },
    });
    await app.screenshot("git-state");
  });

  it("shows nothing for a folder outside git", async () => {
    await app.run(`location.hash = "#/p/notes"`);
    await until(() => app.run<string>(`return document.querySelector("h1")?.textContent ?? ""`)).toBe("Notes");
    expect(await shown()).toEqual({ git: "", marks: { Web: "2 changed", Notes: "", Api: "1 changed" } });
  });

  it("reads again when the window takes the focus: committed changes leave the branch alone", async () => {
    await app.run(`location.hash = "#/p/web"`);
    git("add", "-A");
    git("commit", "-q", "-m", "login");
    await app.run(`window.dispatchEvent(new Event("focus"))`);
    await until(shown).toEqual({ git: "feature/login", marks: { Web: "", Notes: "", Api: "1 changed" } });
  });
});
