import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import type { Door, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 30_000 });

const ENV_FILE = `${APP_DATA}/project-env.json`;
let host: FakeHost;

const door = (id: string, projectId: string): Door => ({ id, projectId, kind: "note", title: id, text: "" });

// Modules read the desktop check once, so each test loads them afresh over its own host.
async function open(
  project: Project | undefined,
  {
    projects = [] as Project[],
    doors = [] as Door[],
    env = {} as Record<string, Record<string, string>>,
    desktop = true,
    envUnreadable = "",
  } = {},
) {
  vi.resetModules();
  localStorage.clear();
  localStorage.setItem("vexa-home:doors:v1", JSON.stringify({ projects, doors }));
  window.location.hash = "";
  host = createFakeHost();
  host.files.set(ENV_FILE, JSON.stringify(env));
  if (envUnreadable) host.unreadable.set(ENV_FILE, envUnreadable);
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  const [{ ProjectDialog }, { doorStore }, { envStore }, overlays, toasts] = await Promise.all([
    import("./ProjectDialog"),
    import("../../doors/store"),
    import("../../doors/env"),
    import("../../state/overlays"),
    import("../../state/toasts"),
  ]);
  await envStore.loadProjectEnv();
  overlays.openProjectDialog(project ? { project } : {});
  render(<ProjectDialog {...(project ? { project } : {})} />);
  const envOnDisk = () => JSON.parse(host.files.get(ENV_FILE) ?? "{}") as unknown;
  return { user: userEvent.setup({ delay: null }), doorStore, envStore, overlays, toasts, envOnDisk };
}

const field = (name: string) => screen.getByLabelText(name, { selector: "input, textarea" });

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
  vi.restoreAllMocks();
});

const site: Project = { id: "site", title: "Site", path: "~/Work/site", description: "Web", color: "blue" };

it("shows the environment as name=value lines and saves what the text parses to", async () => {
  const { user, doorStore, envOnDisk, overlays } = await open(site, {
    projects: [site],
    env: { site: { A: "1", B: "two words" }, other: { X: "y" } },
  });
  expect(screen.getByRole("dialog", { name: "Edit Site" })).toBeTruthy();
  expect(field("Environment")).toHaveProperty("value", "A=1\nB=two words");
  await user.clear(field("Environment"));
  await user.type(field("Environment"), "# local{Enter}export C='quoted'{Enter}1X=3{Enter}C=again{Enter}D=a=b");
  await user.clear(field("Folder"));
  await user.click(screen.getByRole("button", { name: "Save" }));

  expect(doorStore.getDocument().projects).toEqual([{ id: "site", title: "Site", description: "Web", color: "blue" }]);
  expect(overlays.overlays.getState().projectDialog).toBeNull();
  await waitFor(() => expect(envOnDisk()).toEqual({ other: { X: "y" }, site: { C: "again", D: "a=b" } }));
});

it("an environment of only comments and blank lines removes the project's entry", async () => {
  const { user, envOnDisk } = await open(site, { projects: [site], env: { site: { A: "1" }, other: { X: "y" } } });
  await user.clear(field("Environment"));
  await user.type(field("Environment"), "# nothing here{Enter}   {Enter}");
  await user.click(screen.getByRole("button", { name: "Save" }));
  await waitFor(() => expect(envOnDisk()).toEqual({ other: { X: "y" } }));
});

it("a failed environment write ends in one toast after the dialog closed", async () => {
  const { user, toasts, overlays } = await open(site, { projects: [site] });
  host.unwritable.set(ENV_FILE, "disk full");
  await user.type(field("Environment"), "A=1");
  await user.click(screen.getByRole("button", { name: "Save" }));
  expect(overlays.overlays.getState().projectDialog).toBeNull();
  await waitFor(() =>
    expect(toasts.toasts.getState().map((t) => t.text)).toEqual([`Could not write ${ENV_FILE}.tmp: disk full`]),
  );
});

it.each([
  { label: "no doors", doors: [], text: "Delete with 0 doors?" },
  { label: "one door", doors: [door("n1", "site")], text: "Delete with 1 door?" },
  {
    label: "two doors",
    doors: [door("n1", "site"), door("n2", "site"), door("n3", "other")],
    text: "Delete with 2 doors?",
  },
])(
  "deleting a project with $label asks first, then removes it, its doors and its environment",
  async ({ doors, text }) => {
    const other: Project = { id: "other", title: "Other" };
    const { user, doorStore, envOnDisk } = await open(site, {
      projects: [site, other],
      doors,
      env: { site: { A: "1" }, other: { X: "y" } },
    });
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(doorStore.getDocument().projects).toHaveLength(2);
    await user.click(screen.getByRole("button", { name: text }));
    expect(doorStore.getDocument().projects).toEqual([other]);
    expect(doorStore.getDocument().doors.map((d) => d.id)).toEqual(
      doors.filter((d) => d.projectId === "other").map((d) => d.id),
    );
    expect(window.location.hash).toBe("#/");
    await waitFor(() => expect(envOnDisk()).toEqual({ other: { X: "y" } }));
  },
);

// Variables that could not be read at start are not shown as empty, and a save never writes over them.
it.each([
  { label: "editing a project", project: { id: "shop", title: "Shop" } as Project | undefined },
  { label: "adding a project", project: undefined },
])("$label while project-env.json could not be read keeps the file as it is", async ({ project }) => {
  const { user, envOnDisk, doorStore } = await open(project, {
    projects: [{ id: "shop", title: "Shop" }],
    env: { shop: { KEY: "secret" } },
    envUnreadable: "Permission denied",
  });
  const envField = field("Environment");
  expect(envField).toHaveProperty("disabled", true);
  expect(envField).toHaveProperty("value", "");
  expect(screen.getByRole("alert").textContent).toBe(
    `Unavailable: project-env.json could not be read (Could not read ${ENV_FILE}: Permission denied). Saving leaves it as it is.`,
  );
  host.unreadable.clear();
  await user.clear(field("Name"));
  await user.type(field("Name"), "Shop 2{Enter}");
  await waitFor(() => expect(doorStore.getDocument().projects.some((p) => p.title === "Shop 2")).toBe(true));
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(host.writes.filter((w) => w.path === ENV_FILE)).toEqual([]);
  expect(envOnDisk()).toEqual({ shop: { KEY: "secret" } });
});

it("adds a project with the next free id, its environment, and opens its page", async () => {
  const taken: Project = { id: "northwind", title: "Northwind" };
  const { user, doorStore, envOnDisk } = await open(undefined, { projects: [taken] });
  expect(screen.getByRole("dialog", { name: "New project" })).toBeTruthy();
  expect(document.activeElement).toBe(field("Name"));
  await user.click(screen.getByRole("button", { name: "Add project" }));
  expect(screen.getByRole("alert").textContent).toBe("Give the project a name.");
  expect(doorStore.getDocument().projects).toEqual([taken]);

  await user.type(field("Name"), "  Northwind  ");
  await user.type(field("Description"), "   ");
  await user.type(field("Environment"), "KEY=value");
  await user.type(field("Folder"), " ~/Work/northwind {Enter}");
  expect(doorStore.getDocument().projects).toEqual([
    taken,
    { id: "northwind-2", title: "Northwind", path: "~/Work/northwind" },
  ]);
  expect(window.location.hash).toBe("#/p/northwind-2");
  await waitFor(() => expect(envOnDisk()).toEqual({ "northwind-2": { KEY: "value" } }));
});

it("a chosen folder fills an empty name, never a typed one", async () => {
  const { user } = await open(undefined);
  vi.mocked(host.bridge.pickPath)
    .mockResolvedValueOnce("/home/me/Work/shop/")
    .mockResolvedValueOnce(null)
    .mockResolvedValueOnce("/home/me/Work/other");
  await user.click(screen.getByRole("button", { name: "Choose…" }));
  await waitFor(() => expect(field("Folder")).toHaveProperty("value", "/home/me/Work/shop/"));
  expect(field("Name")).toHaveProperty("value", "shop");
  await user.click(screen.getByRole("button", { name: "Choose…" }));
  expect(host.bridge.pickPath).toHaveBeenLastCalledWith(
    expect.objectContaining({ directory: true, defaultPath: "/home/me/Work/shop/" }),
  );
  expect(field("Folder")).toHaveProperty("value", "/home/me/Work/shop/");
  await user.clear(field("Name"));
  await user.type(field("Name"), "Mine");
  await user.click(screen.getByRole("button", { name: "Choose…" }));
  await waitFor(() => expect(field("Folder")).toHaveProperty("value", "/home/me/Work/other"));
  expect(field("Name")).toHaveProperty("value", "Mine");
});

it("in the browser offers no folder picker and keeps the environment in local storage", async () => {
  const { user } = await open(site, { projects: [site], desktop: false });
  expect(screen.queryByRole("button", { name: "Choose…" })).toBeNull();
  await user.type(field("Environment"), "A=1");
  await user.click(screen.getByRole("button", { name: "Save" }));
  expect(JSON.parse(localStorage.getItem("vexa-home:project-env") ?? "{}")).toEqual({ site: { A: "1" } });
  expect(host.bridge.invoke).not.toHaveBeenCalled();
});

it("offers the folder's .env, unticked for a project kept from before, with its names but never its values", async () => {
  const { user, doorStore } = await open(site, { projects: [site] });
  expect(screen.queryByRole("checkbox", { name: /Load \.env/ })).toBeNull();
  host.files.set("/home/me/Work/site/.env", "API_KEY=s3cret-value\nexport PORT=1\n");
  await user.type(field("Folder"), "/");
  const load = await screen.findByRole("checkbox", { name: /Load \.env/ });
  expect(load).toHaveProperty("checked", false);
  expect(load.closest("label")?.textContent).toContain("API_KEY, PORT");
  expect(screen.getByRole("dialog").textContent).not.toContain("s3cret");
  await user.click(load);
  await user.click(screen.getByRole("button", { name: "Save" }));
  expect(doorStore.getDocument().projects[0]).toMatchObject({ path: "~/Work/site/", envFiles: [".env"] });
});

it("unticking .env keeps the project's other env files", async () => {
  const kept: Project = { ...site, envFiles: ["conf/.env", ".env"] };
  const { user, doorStore } = await open(kept, { projects: [kept] });
  host.files.set("/home/me/Work/site/.env", "A=1");
  await user.type(field("Folder"), "{Backspace}e");
  await user.click(await screen.findByRole("checkbox", { name: /Load \.env/, checked: true }));
  await user.click(screen.getByRole("button", { name: "Save" }));
  expect(doorStore.getDocument().projects[0]!.envFiles).toEqual(["conf/.env"]);
});
