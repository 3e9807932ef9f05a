import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";
import type { Door } from "./model";

vi.mock("../state/toasts", () => ({ showToast: vi.fn(), reportError: vi.fn(), dismissToast: vi.fn() }));

const DATA_FILE = `${APP_DATA}/doors.json`;
const OTHER_FILE = "/home/me/Other/doors.json";

let host: FakeHost;
let toasts: string[];

async function loadStore(setup: (host: FakeHost) => void = () => {}) {
  vi.resetModules();
  host = createFakeHost();
  setup(host);
  window.__VEXA_HOST__ = host.bridge;
  const { createDoorStore } = await import("./store");
  const { formatDataDocument, seedDocument } = await import("./document");
  const { showToast } = await import("../state/toasts");
  toasts = [];
  vi.mocked(showToast).mockImplementation((text: string) => void toasts.push(text));
  return { store: createDoorStore(true), formatDataDocument, seedDocument };
}

const fileWith = (projects: object[], doors: object[] = []) =>
  `${JSON.stringify({ version: 1, projects, doors }, null, 2)}\n`;

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
  delete window.__VEXA_HOST__;
});

describe("saving", () => {
  it("writes the seed document on a first start, in the data file's format", async () => {
    const { store, formatDataDocument, seedDocument } = await loadStore();
    await store.loadDataFile();
    expect(host.writes).toEqual([{ path: DATA_FILE, contents: formatDataDocument(seedDocument()) }]);
    expect(store.dataFilePath()).toBe(DATA_FILE);
  });

  it("writes a burst of changes once, 250 ms after the last, and skips a change that changes nothing", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    const project = store.addProject({ title: "Shop" });
    store.updateProject({ ...project, description: "one" });
    await vi.advanceTimersByTimeAsync(200);
    store.updateProject({ ...project, description: "two" });
    await vi.advanceTimersByTimeAsync(249);
    expect(host.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.writes).toHaveLength(1);
    expect(JSON.parse(host.writes[0]!.contents).projects).toEqual([
      { id: "a", title: "A" },
      { id: "shop", title: "Shop", description: "two" },
    ]);

    store.updateProject(store.findProject("shop")!);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.writes).toHaveLength(1);
  });

  it("tells the user when a write fails and writes again with the next change", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([])));
    await store.loadDataFile();
    host.unwritable.set(DATA_FILE, "No space left on device");
    store.addProject({ title: "One" });
    await vi.advanceTimersByTimeAsync(250);
    expect(toasts).toEqual([`Couldn't save your doors: Could not write ${DATA_FILE}.tmp: No space left on device`]);
    host.unwritable.clear();
    store.addProject({ title: "Two" });
    await vi.advanceTimersByTimeAsync(250);
    expect(JSON.parse(host.files.get(DATA_FILE)!).projects.map((p: { id: string }) => p.id)).toEqual(["one", "two"]);
  });

  it("saves an undo made while the undone change was being written", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    const release = host.holdWrites();
    store.updateProject({ id: "a", title: "Renamed" });
    await vi.advanceTimersByTimeAsync(250);
    store.updateProject({ id: "a", title: "A" });
    await vi.advanceTimersByTimeAsync(250);
    release();
    await store.flushSave();
    expect(host.writes.map((w) => JSON.parse(w.contents).projects[0].title)).toEqual(["Renamed", "A"]);
    expect(host.files.get(DATA_FILE)).toBe(fileWith([{ id: "a", title: "A" }]));
  });

  it("writes new projects and doors with their id first", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([])));
    await store.loadDataFile();
    const project = store.addProject({ title: "New" });
    store.addDoor({ projectId: project.id, kind: "note", title: "n", text: "" });
    await vi.advanceTimersByTimeAsync(250);
    const written = JSON.parse(host.files.get(DATA_FILE)!);
    expect(Object.keys(written.projects[0])).toEqual(["id", "title"]);
    expect(Object.keys(written.doors[0])).toEqual(["id", "projectId", "kind", "title", "text"]);
  });

  it("adds several doors after the others in one change, with ids of their own", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    const first = store.addDoor({ projectId: "a", kind: "note", title: "old", text: "" });
    const heard = vi.fn();
    store.subscribe(heard);
    const added = store.addDoors([
      { projectId: "a", kind: "launch", title: "dev", steps: [] },
      { projectId: "a", kind: "launch", title: "test", steps: [] },
    ]);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(new Set([first.id, ...added.map((door) => door.id)]).size).toBe(3);
    expect(store.getDocument().doors.map((door) => door.title)).toEqual(["old", "dev", "test"]);
    await vi.advanceTimersByTimeAsync(250);
    expect(host.writes).toHaveLength(1);
  });

  it("writes a pending change at once when the window is hidden", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([])));
    await store.loadDataFile();
    store.addProject({ title: "Now" });
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(host.writes).toHaveLength(1);
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
  });
});

describe("operations", () => {
  it("makes project ids from titles, unique with -2, -3, and falls back to project", async () => {
    const { store } = await loadStore();
    const ids = ["Web Shop", "Web Shop", "web-shop", "!!!", "???"].map((title) => store.addProject({ title }).id);
    expect(ids).toEqual(["web-shop", "web-shop-2", "web-shop-3", "project", "project-2"]);
  });

  it("removes a project with exactly its doors, and marks a run without touching other doors", async () => {
    const { store } = await loadStore();
    const a = store.addProject({ title: "A" });
    const b = store.addProject({ title: "B" });
    const noteA = store.addDoor({ projectId: a.id, kind: "note", title: "n", text: "" });
    const noteB = store.addDoor({ projectId: b.id, kind: "note", title: "n", text: "" });
    expect(noteA.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    vi.setSystemTime(1_700_000_000_000);
    const before = store.getDocument();
    store.markRun(noteA.id);
    const after = store.getDocument();
    expect(before.doors.find((d) => d.id === noteA.id)?.lastRunAt).toBeUndefined();
    expect(after.doors.find((d) => d.id === noteA.id)?.lastRunAt).toBe(1_700_000_000_000);
    expect(after.doors.filter((d) => d.id !== noteA.id)).toEqual(before.doors.filter((d) => d.id !== noteA.id));
    store.removeProject(a.id);
    expect(store.getDocument().doors.some((d) => d.id === noteA.id)).toBe(false);
    expect(store.getDocument().doors.some((d) => d.id === noteB.id)).toBe(true);
    expect(store.findProject(a.id)).toBeUndefined();
  });

  it("updates and removes only the project it names", async () => {
    const { store } = await loadStore();
    const a = store.addProject({ title: "A" });
    const b = store.addProject({ title: "B" });
    store.updateProject({ ...a, description: "edited" });
    expect(store.getDocument().projects.slice(-2)).toEqual([{ ...a, description: "edited" }, b]);
    store.removeProject(a.id);
    expect(store.getDocument().projects.slice(-1)).toEqual([b]);
    expect(store.findProject(a.id)).toBeUndefined();
  });

  it("changes one record when a hand-edited file holds two doors with one id", async () => {
    const twins = [
      { id: "d", projectId: "a", kind: "note", title: "first", text: "" },
      { id: "d", projectId: "a", kind: "note", title: "second", text: "" },
    ];
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }], twins)));
    await store.loadDataFile();
    vi.setSystemTime(1_700_000_000_000);
    store.markRun("d");
    expect(store.getDocument().doors.map((d) => d.lastRunAt)).toEqual([1_700_000_000_000, undefined]);
    store.updateDoor({ ...twins[0]!, title: "edited" } as Door);
    expect(store.getDocument().doors.map((d) => d.title)).toEqual(["edited", "second"]);
    store.removeDoor("d");
    expect(store.getDocument().doors).toEqual([twins[1]]);
  });

  it("keeps the document in local storage in a plain browser, and never asks the host", async () => {
    // The bridge is there but the store is told it runs in a browser: any host call would show.
    await loadStore();
    const { createDoorStore } = await import("./store");
    const store = createDoorStore(false);
    await store.loadDataFile();
    expect(host.bridge.invoke).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
    store.addProject({ title: "Local" });
    const stored = JSON.parse(localStorage.getItem("vexa-home:doors:v1")!);
    expect(stored.projects.map((p: { id: string }) => p.id)).toContain("local");
    expect(stored.version).toBeUndefined();
    expect(createDoorStore(false).findProject("local")).toBeDefined();
  });
});

describe("the data file on disk", () => {
  it("locks saving on a file that does not parse, until a mended file is read on focus", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, '{"projects": {}}'));
    await store.loadDataFile();
    expect(toasts).toEqual([
      `${DATA_FILE} couldn't be read (missing projects or doors). Changes won't be saved until it's fixed.`,
    ]);
    store.addProject({ title: "Edit while broken" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.writes).toHaveLength(0);
    expect(host.files.get(DATA_FILE)).toBe('{"projects": {}}');

    host.files.set(DATA_FILE, fileWith([{ id: "mended", title: "Mended" }]));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(store.getDocument().projects).toEqual([{ id: "mended", title: "Mended" }]);
    store.addProject({ title: "After" });
    await vi.advanceTimersByTimeAsync(250);
    expect(host.writes).toHaveLength(1);
  });

  it("never writes over a data file that exists but cannot be read", async () => {
    const { store } = await loadStore((h) => {
      h.files.set(DATA_FILE, "\uFFFD binary");
      h.unreadable.set(DATA_FILE, "stream did not contain valid UTF-8");
    });
    await store.loadDataFile();
    expect(toasts).toEqual([
      `Couldn't open the data file: Could not read ${DATA_FILE}: stream did not contain valid UTF-8`,
    ]);
    store.addProject({ title: "Kept in memory" });
    await vi.advanceTimersByTimeAsync(1000);
    await store.flushSave();
    expect(host.writes).toHaveLength(0);
    expect(store.getState().locked).toBe(true);
  });

  it("takes in an outside edit on focus, but not while a save is pending", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["outside"]);

    store.addProject({ title: "Mine" });
    host.files.set(DATA_FILE, fileWith([{ id: "other", title: "Other" }]));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["outside", "mine"]);
    await vi.advanceTimersByTimeAsync(250);
    expect(JSON.parse(host.files.get(DATA_FILE)!).projects.map((p: { id: string }) => p.id)).toEqual([
      "outside",
      "mine",
    ]);
  });

  it.each([
    { label: "still waiting to be saved", wait: 0 },
    { label: "already saved", wait: 250 },
  ])("drops a reload whose read was overtaken by a change $label", async ({ wait }) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    const release = host.holdReads();
    window.dispatchEvent(new Event("focus"));
    await settle();
    store.addProject({ title: "Typed meanwhile" });
    await vi.advanceTimersByTimeAsync(wait);
    release();
    await settle();
    await store.flushSave();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["a", "typed-meanwhile"]);
    expect(JSON.parse(host.files.get(DATA_FILE)!).projects.map((p: { id: string }) => p.id)).toEqual([
      "a",
      "typed-meanwhile",
    ]);
  });

  it("drops a reload that finishes after the data folder was switched", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    const release = host.holdReads(DATA_FILE);
    window.dispatchEvent(new Event("focus"));
    await settle();
    await store.setDataFolder("/home/me/Empty");
    release();
    await settle();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["a"]);
    expect(host.files.get("/home/me/Empty/doors.json")).toBe(fileWith([{ id: "a", title: "A" }]));
  });

  it("writes nothing over the new folder's file while it is read; a change made meanwhile goes to the old file", async () => {
    const theirs = fileWith([{ id: "theirs", title: "Theirs" }]);
    const { store } = await loadStore((h) => {
      h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }]));
      h.files.set(OTHER_FILE, theirs);
    });
    await store.loadDataFile();
    const release = host.holdReads(OTHER_FILE);
    const switched = store.setDataFolder("/home/me/Other");
    await settle();
    store.addProject({ title: "Meanwhile" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.files.get(OTHER_FILE)).toBe(theirs);
    release();
    await switched;
    await store.flushSave();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["theirs"]);
    expect(host.files.get(OTHER_FILE)).toBe(theirs);
    expect(JSON.parse(host.files.get(DATA_FILE)!).projects.map((p: { id: string }) => p.id)).toEqual([
      "a",
      "meanwhile",
    ]);
  });

  it.each([
    { folder: "/home/me/Sync/", expected: "/home/me/Sync/doors.json" },
    { folder: "/home/me/Sync", expected: "/home/me/Sync/doors.json" },
  ])("moves to $folder: copies the document there, or switches to the file it holds", async ({ folder, expected }) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    store.addProject({ title: "Unsaved" });
    expect(await store.setDataFolder(folder)).toBe(expected);
    expect(host.settingsDataFile).toBe(expected);
    expect(JSON.parse(host.files.get(DATA_FILE)!).projects).toHaveLength(2);
    expect(host.files.get(expected)).toBe(host.files.get(DATA_FILE));

    host.files.set("/home/me/Other/doors.json", fileWith([{ id: "theirs", title: "Theirs" }]));
    await store.setDataFolder("/home/me/Other");
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["theirs"]);
    expect(await store.setDataFolder(null)).toBe(DATA_FILE);
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["a", "unsaved"]);
  });
});
