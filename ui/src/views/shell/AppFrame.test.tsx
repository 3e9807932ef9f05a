import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

// Each test loads the modules afresh, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let host: FakeHost;
let app: Awaited<ReturnType<typeof loadApp>>;

const shop: Project = { id: "shop", title: "Shop", path: "/home/me/shop" };
const doors: Door[] = [
  { id: "docs", projectId: "shop", kind: "link", title: "Docs", target: "https://example.com/" },
  { id: "deploy", projectId: "shop", kind: "script", title: "Deploy", file: "/home/me/deploy.mjs" },
  { id: "build", projectId: "shop", kind: "script", title: "Build", file: "/home/me/build.mjs" },
];

// The frame over a fake desktop host whose data file holds `projects` and `doors`.
async function loadApp(projects: Project[], list: Door[]) {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects, doors: list }));
  const [frame, store, overlays] = await Promise.all([
    import("./AppFrame"),
    import("../../doors/store"),
    import("../../state/overlays"),
  ]);
  await store.doorStore.loadDataFile();
  return { ...frame, ...overlays };
}

async function start(projects: Project[] = [shop], list: Door[] = doors, hash = "#/p/shop") {
  window.location.hash = hash;
  app = await loadApp(projects, list);
  render(
    <>
      <app.AppFrame />
      <input aria-label="Outside field" />
    </>,
  );
  return userEvent.setup();
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  app?.closeOverlays();
  delete window.__VEXA_HOST__;
});

describe("the frame's keys", () => {
  it("Control+K toggles the launcher", async () => {
    const user = await start();
    await user.keyboard("{Control>}k{/Control}");
    expect(app.overlays.getState().launcher).toBe(true);
    await user.keyboard("{Control>}K{/Control}");
    expect(app.overlays.getState().launcher).toBe(false);
  });

  // Drawn under the dialog, the launcher would take Enter for a list nobody sees, and Escape would close both.
  it.each([
    { dialog: "the door editor", open: () => app.openDoorDialog({ projectId: "shop" }), field: "Name" },
    { dialog: "the project dialog", open: () => app.openProjectDialog(), field: "Name" },
  ])("Control+K over $dialog opens no launcher; the form keeps the keys", async ({ open, field }) => {
    const user = await start();
    open();
    const name = await screen.findByRole("textbox", { name: field });
    await user.type(name, "Seed");
    await user.keyboard("{Control>}k{/Control}");
    expect(app.overlays.getState().launcher).toBe(false);
    expect(screen.queryByRole("combobox", { name: "Search doors" })).toBeNull();
    await user.keyboard("!");
    expect(name).toHaveProperty("value", "Seed!");
    expect(document.activeElement).toBe(name);
  });

  it("Escape leaves a page for the current project's page, but not while typing in a field", async () => {
    const user = await start([shop], doors, "#/settings");
    await user.click(screen.getByRole("textbox", { name: "Outside field" }));
    await user.keyboard("{Escape}");
    expect(window.location.hash).toBe("#/settings");
    await user.click(document.body);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(window.location.hash).toBe("#/p/shop"));
  });

  it("Escape with no project at all goes to #/, and Control+N opens nothing", async () => {
    const user = await start([], [], "#/settings");
    await user.keyboard("{Control>}n{/Control}{Escape}");
    await waitFor(() => expect(window.location.hash).toBe("#/"));
    expect(app.overlays.getState().doorDialog).toBeNull();
  });

  it("Control+N opens the door editor for the current project, even from a field; not while a dialog is open", async () => {
    const user = await start();
    await user.click(screen.getByRole("textbox", { name: "Outside field" }));
    await user.keyboard("{Control>}n{/Control}");
    expect(app.overlays.getState().doorDialog).toEqual({ projectId: "shop" });
    app.closeOverlays();
    app.openProjectDialog();
    await user.keyboard("{Control>}n{/Control}");
    expect(app.overlays.getState().doorDialog).toBeNull();
  });

  it.each([
    { label: "Control+1 runs the first automation", keys: "{Control>}1{/Control}", file: "/home/me/deploy.mjs" },
    { label: "Meta+2 runs the second", keys: "{Meta>}2{/Meta}", file: "/home/me/build.mjs" },
    { label: "Control+Shift+1 does nothing", keys: "{Control>}{Shift>}1{/Shift}{/Control}", file: undefined },
    { label: "Control+3 with two automations does nothing", keys: "{Control>}3{/Control}", file: undefined },
  ])("$label", async ({ keys, file }) => {
    const user = await start();
    await user.keyboard(keys);
    if (file) {
      await waitFor(() => expect(host.processes).toHaveLength(1));
      expect(host.processes[0]!.env?.DOOR_FILE).toBe(file);
    } else {
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(host.processes).toEqual([]);
    }
  });

  it("Control+1 does nothing off the project page", async () => {
    const user = await start([shop], doors, "#/settings");
    await user.keyboard("{Control>}1{/Control}");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.processes).toEqual([]);
  });
});

// The launcher closes and the editor opens in one update: the focus must end in the editor's name field,
// not go back to what held it before the launcher (here a note that saves on every keystroke).
describe("the door editor opened from the launcher", () => {
  const note: Door = { id: "memo", projectId: "shop", kind: "note", title: "Memo", text: "keep" };
  it.each([
    { opener: "Enter on “New door…”", query: "new door", keys: "{Enter}" },
    { opener: "“Create one”", query: "zzz", click: "Create one" },
    { opener: "Control+Enter on a note", query: "memo", keys: "{Control>}{Enter}{/Control}" },
    { opener: "Control+Enter on a link", query: "docs", keys: "{Control>}{Enter}{/Control}" },
  ])("$opener leaves the focus in the name field", async ({ query, keys, click }) => {
    const user = await start([shop], [...doors, note]);
    const memo = screen.getByRole("textbox", { name: "Memo" });
    await user.click(memo);
    await user.keyboard("{Control>}k{/Control}");
    await user.type(await screen.findByRole("combobox", { name: "Search doors" }), query);
    if (keys) await user.keyboard(keys);
    if (click) await user.click(screen.getByRole("button", { name: click }));
    const name = await screen.findByRole("textbox", { name: "Name" });
    await waitFor(() => expect(document.activeElement).toBe(name));
    await user.keyboard("x");
    expect(memo).toHaveProperty("value", "keep");
  });
});

// Another project's page reuses the drawn cards: a card that held the focus now shows another door.
describe("a project switch with the focus on a card", () => {
  const blog: Project = { id: "blog", title: "Blog" };
  const notes: Door[] = [
    { id: "memo", projectId: "shop", kind: "note", title: "Memo", text: "keep" },
    { id: "draft", projectId: "blog", kind: "note", title: "Draft", text: "mine" },
  ];
  it.each([{ launcher: false }, { launcher: true }])(
    "leaves no focus on the other project's card (launcher open: $launcher)",
    async ({ launcher }) => {
      const user = await start([shop, blog], notes);
      await user.click(screen.getByRole("textbox", { name: "Memo" }));
      if (launcher) await user.keyboard("{Control>}k{/Control}");
      window.location.hash = "#/p/blog";
      const draft = await screen.findByRole("textbox", { name: "Draft" });
      if (launcher) await user.keyboard("{Escape}");
      expect(document.activeElement).not.toBe(draft);
      await user.keyboard("x");
      expect(draft).toHaveProperty("value", "mine");
    },
  );
});

describe("the frame", () => {
  it("marks the current project in the sidebar and remembers it", async () => {
    const other: Project = { id: "blog", title: "Blog" };
    await start([shop, other], doors, "#/p/blog");
    expect(screen.getByRole("button", { name: /Blog/, current: "page" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Blog" })).toBeTruthy();
    await waitFor(() => expect(window.localStorage.getItem("vexa-home:last-project")).toBe("blog"));
  });

  it("a removed project's hash shows the last project and keeps the hash", async () => {
    window.localStorage.setItem("vexa-home:last-project", "blog");
    await start([shop, { id: "blog", title: "Blog" }], doors, "#/p/gone");
    expect(screen.getByRole("heading", { level: 1, name: "Blog" })).toBeTruthy();
    expect(window.location.hash).toBe("#/p/gone");
  });
});
