import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";

vi.mock("../state/toasts", () => ({ showToast: vi.fn(), reportError: vi.fn(), dismissToast: vi.fn() }));

const DATA_FILE = `${APP_DATA}/doors.json`;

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
    expect(JSON.parse(host.writes[0]!.contents).projects[1]).toEqual({ title: "Shop", id: "shop", description: "two" });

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

  it("keeps the document in local storage in a plain browser", async () => {
    vi.resetModules();
    delete window.__VEXA_HOST__;
    const { createDoorStore } = await import("./store");
    const store = createDoorStore(false);
    await store.loadDataFile();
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

  it("drops a reload whose read was overtaken by a new change", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    let releaseRead = () => {};
    const read = vi.mocked(host.bridge.invoke);
    const original = read.getMockImplementation()!;
    read.mockImplementationOnce(async (command: string, args?: object) => {
      await new Promise<void>((go) => (releaseRead = go));
      return original(command, args);
    });
    window.dispatchEvent(new Event("focus"));
    await settle();
    store.addProject({ title: "Typed meanwhile" });
    releaseRead();
    await settle();
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["a", "typed-meanwhile"]);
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
