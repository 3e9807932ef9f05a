import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../../doors/model";
import type { GitState } from "../../host";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 20_000 });

const WEB = "/home/me/web";
const web: Project = { id: "web", title: "Web", path: WEB };
const NOTES = "/home/me/notes";
const notes: Project = { id: "notes", title: "Notes", path: NOTES };

let host: FakeHost;

// The whole frame in the desktop app, on the page of "web".
async function start(projects: Project[] = [web, notes]) {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects, doors: [] }));
  window.location.hash = "#/p/web";
  const [{ AppFrame }, { doorStore }] = await Promise.all([import("../shell/AppFrame"), import("../../doors/store")]);
  return { AppFrame, doorStore };
}

const header = () => screen.getByRole("heading", { level: 1 }).parentElement!;
const sidebarRow = (name: string) =>
  within(screen.getByRole("navigation", { name: "Projects" })).getByRole("button", { name: new RegExp(name) });
const gitReads = () => vi.mocked(host.bridge.invoke).mock.calls.filter(([command]) => command === "git_state");
const readsOf = (folder: string) => gitReads().filter(([, args]) => (args as { path: string }).path === folder).length;

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
});

describe("a project's git state", () => {
  it.each<{ label: string; state: GitState; shown: string; title: string; changed: string | null }>([
    {
      label: "a branch with changes",
      state: { branch: "feature/login", detached: false, changed: 2 },
      shown: "feature/login",
      title: "Branch feature/login",
      changed: "2 changed",
    },
    {
      label: "a detached head, nothing changed",
      state: { branch: "4b825dc", detached: true, changed: 0 },
      shown: "4b825dc",
      title: "Detached at 4b825dc",
      changed: null,
    },
    {
      label: "a count that took too long",
      state: { branch: "main", detached: false, changed: null },
      shown: "main",
      title: "Branch main",
      changed: null,
    },
  ])(
    "shows $label in the header and marks the sidebar row only when files changed",
    async ({ state, shown, title, changed }) => {
      const { AppFrame, doorStore } = await start();
      host.gitStates.set(WEB, state);
      await doorStore.loadDataFile();
      render(<AppFrame />);
      const branch = await within(header()).findByText(shown);
      expect(branch.getAttribute("title")).toBe(title);
      expect(within(header()).queryByText(/changed$/)?.textContent ?? null).toBe(changed);
      const mark = within(sidebarRow("Web")).queryByRole("img", { name: /changed$/ });
      expect(mark?.getAttribute("aria-label") ?? null).toBe(changed);
      expect(within(sidebarRow("Notes")).queryByRole("img", { name: /changed$/ })).toBeNull();
      expect(new Set(gitReads().map(([, args]) => (args as { path: string }).path))).toEqual(new Set([WEB, NOTES]));
    },
  );

  it("shows nothing and tells nothing for a folder outside git, or when the host cannot say", async () => {
    const { AppFrame, doorStore } = await start();
    await doorStore.loadDataFile();
    render(<AppFrame />);
    await waitFor(() => expect(readsOf(NOTES)).toBe(1));
    host.failures.set("git_state", "git_state failed: boom");
    act(() => window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(readsOf(NOTES)).toBe(2));
    await act(() => new Promise((wait) => setTimeout(wait, 20)));
    expect(within(header()).queryByText(/changed|main/)).toBeNull();
    expect(screen.queryByRole("status")?.textContent ?? "").toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("reads every project's folder again when the window takes the focus, one read of a folder at a time", async () => {
    const { AppFrame, doorStore } = await start();
    host.gitStates.set(WEB, { branch: "main", detached: false, changed: 1 });
    await doorStore.loadDataFile();
    render(<AppFrame />);
    await within(header()).findByText("1 changed");
    await waitFor(() => expect(readsOf(NOTES)).toBe(1));
    const before = readsOf(WEB);
    let answer!: (state: GitState) => void;
    host.gitStates.set(WEB, new Promise<GitState>((resolve) => (answer = resolve)));
    host.gitStates.set(NOTES, { branch: "draft", detached: false, changed: 4 });
    for (let i = 0; i < 3; i++) act(() => window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(readsOf(WEB)).toBe(before + 1));
    await act(() => new Promise((wait) => setTimeout(wait, 20)));
    expect(readsOf(WEB)).toBe(before + 1);
    answer({ branch: "main", detached: false, changed: 3 });
    await within(header()).findByText("3 changed");
    // A project whose page is not shown is marked too.
    expect(await within(sidebarRow("Notes")).findByRole("img", { name: "4 changed" })).toBeTruthy();
    // The focus events during the reads made one more round follow, not three.
    await waitFor(() => expect(readsOf(WEB)).toBe(before + 2));
    await act(() => new Promise((wait) => setTimeout(wait, 50)));
    expect([readsOf(WEB), readsOf(NOTES)]).toEqual([before + 2, 3]);
    expect(within(sidebarRow("Web")).getByRole("img", { name: "3 changed" })).toBeTruthy();
  });
});
