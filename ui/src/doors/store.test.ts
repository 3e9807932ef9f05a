import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";
import type { Door, Project } from "./model";

vi.mock("../state/toasts", () => ({ showToast: vi.fn(), reportError: vi.fn(), dismissToast: vi.fn() }));

const DATA_FILE = `${APP_DATA}/doors.json`;
const OTHER_FILE = "/home/me/Other/doors.json";
const EMPTY_FILE = "/home/me/Empty/doors.json";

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

type DoorStore = Awaited<ReturnType<typeof loadStore>>["store"];

const fileWith = (projects: object[], doors: object[] = []) =>
  `${JSON.stringify({ version: 1, projects, doors }, null, 2)}\n`;

const settle = () => vi.advanceTimersByTimeAsync(0);
const focus = () => window.dispatchEvent(new Event("focus"));
const projectIds = (path: string) =>
  (JSON.parse(host.files.get(path)!) as { projects: Array<{ id: string }> }).projects.map((p) => p.id);
const projectTitle = (path: string) =>
  (JSON.parse(host.files.get(path)!) as { projects: Project[] }).projects[0]!.title;
const writeAttempts = (path: string) =>
  vi
    .mocked(host.bridge.invoke)
    .mock.calls.filter(([command, args]) => command === "write_text_file" && (args as { path: string }).path === path)
    .length;

function setVisibility(visibilityState: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value: visibilityState, configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

/** Holds every call of a host command until released. */
function holdCommand(name: string): () => void {
  const invoke = vi.mocked(host.bridge.invoke);
  const original = invoke.getMockImplementation()!;
  let release = () => {};
  const held = new Promise<void>((go) => (release = go));
  invoke.mockImplementation(async (command: string, args?: object) => {
    if (command === name) await held;
    return original(command, args);
  });
  return release;
}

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

  it.each([
    { visibility: "hidden", when: "at once", atOnce: 1 },
    { visibility: "visible", when: "only after the delay", atOnce: 0 },
  ] as const)("writes a pending change $when when the window turns $visibility", async (row) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([])));
    await store.loadDataFile();
    store.addProject({ title: "Now" });
    setVisibility(row.visibility);
    await settle();
    expect(host.writes).toHaveLength(row.atOnce);
    await vi.advanceTimersByTimeAsync(250);
    expect(host.writes).toHaveLength(1);
    setVisibility("visible");
  });

  it("saves again, once the file is writable, the content whose save failed", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.unwritable.set(DATA_FILE, "Permission denied");
    store.updateProject({ id: "a", title: "B" });
    await vi.advanceTimersByTimeAsync(250);
    host.unwritable.clear();
    store.updateProject({ id: "a", title: "C" });
    await vi.advanceTimersByTimeAsync(100);
    store.updateProject({ id: "a", title: "B" });
    await vi.advanceTimersByTimeAsync(250);
    expect(projectTitle(DATA_FILE)).toBe("B");
  });

  it("on a slow disk, saves a return to the content being written while a later save waits", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    const releaseX = host.holdWrites();
    store.updateProject({ id: "a", title: "X" });
    await vi.advanceTimersByTimeAsync(250);
    store.updateProject({ id: "a", title: "Y" });
    await vi.advanceTimersByTimeAsync(250);
    releaseX();
    const releaseY = host.holdWrites();
    await settle();
    expect(projectTitle(DATA_FILE)).toBe("X");
    store.updateProject({ id: "a", title: "X" });
    await vi.advanceTimersByTimeAsync(250);
    releaseY();
    await store.flushSave();
    expect(projectTitle(DATA_FILE)).toBe("X");
  });

  it("settles flushSave only once every save queued while it waited is written", async () => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([])));
    await store.loadDataFile();
    const releaseFirst = host.holdWrites();
    store.addProject({ title: "First" });
    let flushed = false;
    void store.flushSave().then(() => (flushed = true));
    store.addProject({ title: "Second" });
    await vi.advanceTimersByTimeAsync(250);
    releaseFirst();
    const releaseSecond = host.holdWrites();
    await settle();
    expect(projectIds(DATA_FILE)).toEqual(["first"]);
    expect(flushed).toBe(false);
    releaseSecond();
    await settle();
    expect(flushed).toBe(true);
    expect(projectIds(DATA_FILE)).toEqual(["first", "second"]);
  });

  it.each([
    {
      label: "a first start with an unwritable data file",
      path: DATA_FILE,
      start: async (store: DoorStore) => {
        host.unwritable.set(DATA_FILE, "Permission denied");
        await store.loadDataFile();
      },
    },
    {
      label: "a switch to an empty unwritable folder",
      path: EMPTY_FILE,
      start: async (store: DoorStore) => {
        host.files.set(DATA_FILE, fileWith([]));
        await store.loadDataFile();
        host.unwritable.set(EMPTY_FILE, "Permission denied");
        await store.setDataFolder("/home/me/Empty");
      },
    },
  ])("reports the failed first write of $label once, without trying again at once", async ({ path, start }) => {
    const { store } = await loadStore();
    await start(store);
    await vi.advanceTimersByTimeAsync(1000);
    expect(toasts).toEqual([`Couldn't save your doors: Could not write ${path}.tmp: Permission denied`]);
    expect(writeAttempts(path)).toBe(1);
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

  it.each<{ operation: string; run: (store: DoorStore) => void }>([
    {
      operation: "updateDoor",
      run: (store) => store.updateDoor({ id: "gone", projectId: "a", kind: "note", title: "Edited", text: "" }),
    },
    { operation: "removeDoor", run: (store) => store.removeDoor("gone") },
    { operation: "markRun", run: (store) => store.markRun("gone") },
    { operation: "updateProject", run: (store) => store.updateProject({ id: "gone", title: "Edited" }) },
  ])("$operation of a record an outside edit removed leaves the document as it is", async ({ run }) => {
    const note = (id: string) => ({ id, projectId: "a", kind: "note", title: id, text: "" });
    const kept = [note("one"), note("two")];
    const { store } = await loadStore((h) =>
      h.files.set(
        DATA_FILE,
        fileWith(
          [
            { id: "a", title: "A" },
            { id: "gone", title: "Gone" },
          ],
          [...kept, note("gone")],
        ),
      ),
    );
    await store.loadDataFile();
    const outside = fileWith([{ id: "a", title: "A" }], kept);
    host.files.set(DATA_FILE, outside);
    focus();
    await settle();
    const before = store.getDocument();
    run(store);
    expect(store.getDocument()).toEqual(before);
    await vi.advanceTimersByTimeAsync(250);
    expect(host.files.get(DATA_FILE)).toBe(outside);
    expect(host.writes).toEqual([]);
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
    { label: "drops a reload whose read was overtaken by a change still waiting to be saved", wait: 0 },
    { label: "drops a reload whose read was overtaken by a change already saved", wait: 250 },
    { label: "keeps a change made just before focus, saved while the re-read is slow", wait: 250, first: true },
  ])("$label", async ({ wait, first }) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    if (first) store.addProject({ title: "Typed meanwhile" });
    else host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    const release = host.holdReads();
    window.dispatchEvent(new Event("focus"));
    await settle();
    if (!first) store.addProject({ title: "Typed meanwhile" });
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

  it.each([
    { label: "after the data folder was switched", whileSwitching: false },
    { label: "while the host is still switching the data file", whileSwitching: true },
  ])("drops a reload that finishes $label", async ({ whileSwitching }) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    host.files.set(DATA_FILE, fileWith([{ id: "outside", title: "Outside" }]));
    const releaseRead = host.holdReads(DATA_FILE);
    window.dispatchEvent(new Event("focus"));
    await settle();
    if (whileSwitching) {
      const releaseSwitch = holdCommand("set_data_file");
      const switched = store.setDataFolder("/home/me/Empty");
      await settle();
      releaseRead();
      await settle();
      releaseSwitch();
      await switched;
    } else {
      await store.setDataFolder("/home/me/Empty");
      releaseRead();
      await settle();
    }
    expect(store.getDocument().projects.map((p) => p.id)).toEqual(["a"]);
    expect(host.files.get(EMPTY_FILE)).toBe(fileWith([{ id: "a", title: "A" }]));
  });

  it.each([
    { label: "after the switch", whileCopying: false, wait: 0 },
    { label: "while the document is copied there, the save due after the copy", whileCopying: true, wait: 0 },
    { label: "while the document is copied there, the save due during the copy", whileCopying: true, wait: 250 },
  ])("saves into a newly chosen empty folder a change made $label", async ({ whileCopying, wait }) => {
    const { store } = await loadStore((h) => h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])));
    await store.loadDataFile();
    if (whileCopying) {
      const release = host.holdWrites();
      const switched = store.setDataFolder("/home/me/Empty");
      await settle();
      expect(writeAttempts(EMPTY_FILE)).toBe(1);
      store.addProject({ title: "New" });
      await vi.advanceTimersByTimeAsync(wait);
      release();
      await switched;
    } else {
      await store.setDataFolder("/home/me/Empty");
      store.addProject({ title: "New" });
    }
    await vi.advanceTimersByTimeAsync(250);
    await store.flushSave();
    expect(projectIds(EMPTY_FILE)).toEqual(["a", "new"]);
    expect(projectIds(DATA_FILE)).toEqual(["a"]);
  });

  // Compact, with a member of its own: not the layout this program writes.
  const foreign = (id: string) =>
    `{"version":1,"projects":[{"id":"${id}","title":"T"}],"doors":[],"syncedBy":"laptop"}`;

  it.each<{ label: string; act: (store: DoorStore) => Promise<unknown>; outside?: string }>([
    {
      label: "the window hides after loading",
      act: async () => {
        setVisibility("hidden");
        await settle();
        setVisibility("visible");
      },
    },
    { label: "the data folder moves to an empty folder", act: (store) => store.setDataFolder("/home/me/Empty") },
    {
      label: "the data folder moves to a folder with a data file",
      act: (store) => store.setDataFolder("/home/me/Other"),
    },
    {
      label: "the data folder moves while an outside edit waits to be reloaded",
      outside: fileWith([{ id: "outside", title: "Outside" }]),
      act: (store) => store.setDataFolder("/home/me/Other"),
    },
  ])("leaves the data file byte for byte as it was when nothing changed and $label", async ({ act, outside }) => {
    const { store } = await loadStore((h) => {
      h.files.set(DATA_FILE, foreign("a"));
      h.files.set(OTHER_FILE, foreign("theirs"));
    });
    await store.loadDataFile();
    if (outside) host.files.set(DATA_FILE, outside);
    await act(store);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.files.get(DATA_FILE)).toBe(outside ?? foreign("a"));
    expect(host.files.get(OTHER_FILE)).toBe(foreign("theirs"));
    expect(host.writes.filter((w) => w.path !== EMPTY_FILE)).toEqual([]);
  });

  it.each<{ label: string; setup: (store: DoorStore) => Promise<unknown>; path: string }>([
    {
      label: "an existing data file",
      path: DATA_FILE,
      setup: async (store) => {
        host.files.set(DATA_FILE, fileWith([]));
        await store.loadDataFile();
      },
    },
    { label: "a first start", path: DATA_FILE, setup: (store) => store.loadDataFile() },
    {
      label: "a switch that sent a change made meanwhile to the old file",
      path: OTHER_FILE,
      setup: async (store) => {
        host.files.set(DATA_FILE, fileWith([]));
        host.files.set(OTHER_FILE, fileWith([{ id: "theirs", title: "Theirs" }]));
        await store.loadDataFile();
        const release = host.holdReads(OTHER_FILE);
        const switched = store.setDataFolder("/home/me/Other");
        await settle();
        store.addProject({ title: "Meanwhile" });
        release();
        await switched;
        await store.flushSave();
        expect(projectIds(DATA_FILE)).toEqual(["meanwhile"]);
      },
    },
  ])("keeps a change whose save failed when the window regains focus, after $label", async ({ setup, path }) => {
    const { store } = await loadStore();
    await setup(store);
    host.unwritable.set(path, "Permission denied");
    store.addProject({ title: "Unsaved" });
    await vi.advanceTimersByTimeAsync(250);
    expect(toasts).toHaveLength(1);
    focus();
    await settle();
    expect(store.getDocument().projects.map((p) => p.id)).toContain("unsaved");
  });

  it("leaves the file as the window shows it when the folder in use is chosen again with a change made while it is re-read", async () => {
    const { store, formatDataDocument } = await loadStore((h) =>
      h.files.set(DATA_FILE, fileWith([{ id: "a", title: "A" }])),
    );
    await store.loadDataFile();
    const release = host.holdReads(DATA_FILE);
    const switched = store.setDataFolder(APP_DATA);
    await settle();
    store.addProject({ title: "Meanwhile" });
    await vi.advanceTimersByTimeAsync(250);
    release();
    expect(await switched).toBe(DATA_FILE);
    await vi.advanceTimersByTimeAsync(1000);
    await store.flushSave();
    expect(host.files.get(DATA_FILE)).toBe(formatDataDocument(store.getDocument()));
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
