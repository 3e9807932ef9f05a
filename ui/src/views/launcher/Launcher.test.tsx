import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DataDocument } from "../../doors/model";

// A loaded machine makes the first renders of a fresh module graph slow.
vi.setConfig({ testTimeout: 30_000 });

const activateDoor = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock("../../run/activate", () => ({ activateDoor }));
const restartRun = vi.hoisted(() => vi.fn(async (_runId: string) => undefined));
vi.mock("../../run/restart", () => ({ restartRun }));

const document_: DataDocument = {
  projects: [
    { id: "web", title: "Front doors", path: "~/code/web" },
    { id: "api", title: "Billing API" },
  ],
  doors: [
    { id: "d1", projectId: "web", kind: "script", title: "Deploy docs", file: "~/s/deploy.mjs" },
    { id: "d2", projectId: "web", kind: "flow", title: "Sync orders", file: "~/s/sync.mjs" },
    { id: "d3", projectId: "api", kind: "link", title: "Jira board", target: "https://jira.example.com" },
    { id: "d4", projectId: "api", kind: "task", title: "Write tests" },
    { id: "d5", projectId: "api", kind: "list", title: "Groceries" },
    { id: "d6", projectId: "gone", kind: "script", title: "Seed database", file: "~/s/seed.mjs" },
    { id: "d7", projectId: "web", kind: "note", title: "Deploy notes", text: "" },
    { id: "d8", projectId: "api", kind: "link", title: "JSON schema", target: "https://json-schema.org" },
  ],
};

const ALL_DOORS = ["d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"];
const ACTIONS = ["a:new-door", "a:new-project", "a:flow", "a:settings"];

async function open(projectId: string | null = "web", doc: DataDocument = document_) {
  vi.resetModules();
  localStorage.setItem("vexa-home:doors:v1", JSON.stringify(doc));
  const [{ Launcher }, overlays] = await Promise.all([import("./Launcher"), import("../../state/overlays")]);
  overlays.openLauncher();
  render(<Launcher projectId={projectId} />);
  return { overlays, user: userEvent.setup() };
}

const input = () => screen.getByRole("combobox", { name: "Search doors" });
const shownIds = () => screen.queryAllByRole("option").map((row) => row.id.replace(/^launcher-/, ""));
const selectedId = () => screen.getByRole("option", { selected: true }).id.replace(/^launcher-/, "");

beforeEach(() => {
  window.location.hash = "";
  Element.prototype.scrollIntoView = vi.fn();
  activateDoor.mockClear();
  restartRun.mockClear();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("matching", () => {
  it.each([
    { label: "empty query", query: "", ids: [...ALL_DOORS, "p:web", "p:api", ...ACTIONS] },
    { label: "only spaces", query: "   ", ids: [...ALL_DOORS, "p:web", "p:api", ...ACTIONS] },
    { label: "j and s in any case: the JS tag and titles holding js", query: "jS", ids: ["d1", "d6", "d8"] },
    {
      label: "doors: every project by its meta, and the doors of a project titled with it",
      query: "doors",
      ids: ["d1", "d2", "d7", "p:web", "p:api", "a:new-door"],
    },
    { label: "two words from title and project title", query: "front deploy", ids: ["d1", "d7"] },
    { label: "the same two words in the other order", query: "deploy   FRONT", ids: ["d1", "d7"] },
    { label: "both pieces must occur", query: "deploy billing", ids: [] },
    { label: "tasks and lists are listed", query: "tas", ids: ["d4"] },
    { label: "a door of a removed project, empty meta", query: "seed", ids: ["d6"] },
    { label: "the flow action by the default builder's host", query: "flow.vexa", ids: ["a:flow"] },
    { label: "project rows by their tag", query: "proj", ids: ["p:web", "p:api", "a:new-project"] },
  ])("$label: $query", async ({ query, ids }) => {
    const { user } = await open();
    if (query) await user.type(input(), query);
    // Past the first batch of rows, which the empty query's 14 rows outnumber.
    fireEvent.scroll(screen.getByRole("listbox"));
    expect(shownIds()).toEqual(ids);
  });

  it("groups the rows under their headings in the order doors, projects, actions, counting doors of every count", async () => {
    const { user } = await open();
    await user.type(input(), "i");
    const groups = screen.getAllByRole("group").map((group) => group.getAttribute("aria-label"));
    expect(groups).toEqual(["Doors", "Projects", "Actions"]);
    const projects = within(screen.getByRole("group", { name: "Projects" }));
    expect(projects.getByRole("option", { name: /Billing API/ }).textContent).toBe("PROJBilling API4 doors");
  });

  it.each([
    { label: "with a current project", projectId: "web", newDoor: true, create: true },
    { label: "without one", projectId: null, newDoor: false, create: false },
  ])("$label: the New door row and Create one", async ({ projectId, newDoor, create }) => {
    const { user, overlays } = await open(projectId);
    expect(shownIds().includes("a:new-door")).toBe(newDoor);
    await user.type(input(), "zzz");
    expect(screen.getByText(/No door matches\./)).toBeTruthy();
    expect(screen.queryByRole("option")).toBeNull();
    expect(input().getAttribute("aria-activedescendant")).toBeNull();
    await user.keyboard("{Enter}");
    const button = screen.queryByRole("button", { name: "Create one" });
    expect(button !== null).toBe(create);
    if (button) {
      await user.click(button);
      expect(overlays.overlays.getState()).toMatchObject({ launcher: false, doorDialog: { projectId: "web" } });
    }
  });
});

describe("selection", () => {
  it("moves with the arrows without wrapping, follows the pointer, and goes back to the first match on typing", async () => {
    const { user } = await open();
    await user.type(input(), "deploy");
    expect(shownIds()).toEqual(["d1", "d7"]);
    expect(selectedId()).toBe("d1");
    await user.keyboard("{ArrowUp}");
    expect(selectedId()).toBe("d1");
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(selectedId()).toBe("d7");
    expect(input().getAttribute("aria-activedescendant")).toBe("launcher-d7");
    expect(Element.prototype.scrollIntoView).toHaveBeenLastCalledWith({ block: "nearest" });
    expect(screen.getByText("Front doors / Deploy notes")).toBeTruthy();
    await user.type(input(), " ");
    expect(selectedId()).toBe("d1");
    await user.hover(screen.getByRole("option", { name: /Deploy notes/ }));
    expect(selectedId()).toBe("d7");
  });

  it("draws a first batch of many matches and more as the selection moves down or the list scrolls", async () => {
    const many: DataDocument = {
      projects: document_.projects,
      doors: Array.from({ length: 120 }, (_, i) => ({ ...document_.doors[0]!, id: `m${i}`, title: `Many ${i}` })),
    };
    const { user } = await open("web", many);
    await user.type(input(), "many");
    expect(shownIds()).toHaveLength(12);
    expect(screen.getAllByRole("option").at(-1)!.getAttribute("aria-setsize")).toBe("120");
    for (let i = 0; i < 25; i += 1) await user.keyboard("{ArrowDown}");
    expect(selectedId()).toBe("m25");
    expect(shownIds()).toHaveLength(31);
    fireEvent.scroll(screen.getByRole("listbox"));
    expect(shownIds()).toHaveLength(43);
    await user.type(input(), " ");
    expect(shownIds()).toHaveLength(12);
  });

  it("shows only the title in the footer when the row has no meta", async () => {
    const { user } = await open();
    await user.type(input(), "settings");
    expect(screen.getByRole("contentinfo").textContent).toMatch(/move\s*Settings$/);
  });
});

describe("actions", () => {
  it("Enter runs the selected door with its project and closes the launcher", async () => {
    const { user, overlays } = await open();
    await user.type(input(), "sync{Enter}");
    expect(activateDoor).toHaveBeenCalledWith(document_.doors[1], document_.projects[0]);
    expect(overlays.overlays.getState().launcher).toBe(false);
  });

  it("runs a door whose project was removed, without a project", async () => {
    const { user } = await open();
    await user.type(input(), "seed{Enter}");
    expect(activateDoor).toHaveBeenCalledWith(document_.doors[5], undefined);
  });

  it.each([
    { label: "a script door opens its page", query: "deploy docs", hash: "#/script/d1", dialog: null },
    { label: "a flow door opens the builder", query: "sync", hash: "#/flow/d2", dialog: null },
    { label: "a link door opens the editor", query: "jira", hash: "", dialog: "d3" },
    { label: "a project runs", query: "billing doors", hash: "#/p/api", dialog: null },
    { label: "the settings action runs", query: "settings", hash: "#/settings", dialog: null },
  ])("Control+Enter: $label", async ({ query, hash, dialog }) => {
    const { user, overlays } = await open();
    await user.type(input(), query);
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(window.location.hash).toBe(hash);
    expect(overlays.overlays.getState().launcher).toBe(false);
    expect(overlays.overlays.getState().doorDialog?.door?.id ?? null).toBe(dialog);
    expect(activateDoor).not.toHaveBeenCalled();
  });

  it("a click runs the row, never edits it", async () => {
    const { user } = await open();
    await user.keyboard("{Control>}");
    await user.click(screen.getByRole("option", { name: /Deploy docs/ }));
    expect(activateDoor).toHaveBeenCalledWith(document_.doors[0], document_.projects[0]);
    expect(window.location.hash).toBe("");
    expect(document.activeElement).toBe(input());
  });

  it("New door… and New project… open their dialogs", async () => {
    const { user, overlays } = await open();
    await user.type(input(), "new door{Enter}");
    expect(overlays.overlays.getState()).toMatchObject({ launcher: false, doorDialog: { projectId: "web" } });
    expect(overlays.overlays.getState().doorDialog?.door).toBeUndefined();
    cleanup();
    const second = await open();
    await second.user.type(input(), "new project{Enter}");
    expect(second.overlays.overlays.getState()).toMatchObject({ launcher: false, projectDialog: {} });
  });

  it("Restart runs again the door of the run the panel shows, while that door is there", async () => {
    const { user, overlays } = await open();
    expect(shownIds()).not.toContain("a:restart");
    const registry = await import("../../run/registry");
    const run = (id: string, doorId: string, title: string) => ({
      id,
      doorId,
      title,
      subtitle: "",
      status: "running" as const,
      steps: [],
      log: [],
      startedAt: 0,
      attempt: 1,
      attempts: 1,
    });
    act(() => {
      registry.addRun(run("r1", "d1", "Deploy docs"));
      registry.addRun(run("r2", "gone", "Removed door"));
    });
    // The shown run's door was removed: nothing to restart.
    expect(shownIds()).not.toContain("a:restart");

    act(() => registry.selectRun("r1"));
    await user.type(input(), "restart");
    expect(shownIds()).toEqual(["a:restart"]);
    expect(screen.getByRole("option", { name: /Restart/ }).textContent).toBe("RUNRestart Deploy docsFront doors");
    await user.keyboard("{Enter}");
    expect(restartRun.mock.calls).toEqual([["r1"]]);
    expect(overlays.overlays.getState().launcher).toBe(false);
  });
});
