// The one owner of the user's projects and doors. Every change goes through
// the operations below; views read the current document and are told of
// changes. In the desktop app the document is kept in step with the data
// file; in a plain browser it lives in local storage.
import { invoke, isDesktop } from "../host";
import { createStore } from "../state/createStore";
import { showToast } from "../state/toasts";
import { formatDataDocument, parseDataDocument, readLocalDocument, seedDocument, writeLocalDocument } from "./document";
import { slugify } from "./formats";
import type { DataDocument, Door, NewDoor, NewProject, Project } from "./model";

export const SAVE_DELAY_MS = 250;

export interface DoorStoreState {
  document: DataDocument;
  /** Absolute path of the data file in use; null in a browser and before the start-up load. */
  dataFile: string | null;
  /** On while the data file could not be read or parsed: nothing is written. */
  locked: boolean;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createDoorStore(desktop: boolean = isDesktop) {
  const state = createStore<DoorStoreState>({
    document: readLocalDocument() ?? seedDocument(),
    dataFile: null,
    locked: false,
  });
  // The text last read from or written to the data file in use.
  let lastSynced: string | null = null;
  // The newest write of that file still on the chain: once the chain settles,
  // the file holds its text (or, if it fails, `lastSynced`).
  let queued: { text: string } | null = null;
  // Counts the data files opened, so that a write or a reload that began on an
  // earlier one leaves the sync state of the file in use alone.
  let opened = 0;
  // Saves wait while another data file is being opened (and, in
  // setDataFolder, chosen): no document is written before that file was read.
  let holds = 0;
  let heldSave = false;
  let pending: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();

  const getDocument = () => state.getState().document;
  const patch = (changes: Partial<DoorStoreState>) => state.setState((s) => ({ ...s, ...changes }));

  function change(update: (doc: DataDocument) => DataDocument) {
    const document = update(getDocument());
    if (desktop) scheduleSave();
    else writeLocalDocument(document);
    patch({ document });
  }

  function scheduleSave() {
    if (pending) clearTimeout(pending);
    pending = setTimeout(() => void saveNow(), SAVE_DELAY_MS);
  }

  function cancelPending() {
    if (pending) clearTimeout(pending);
    pending = null;
  }

  function queueWrite(path: string, text: string, tracked: boolean): Promise<void> {
    const file = opened;
    const entry = { text };
    if (tracked) queued = entry;
    const write = chain.then(async () => {
      try {
        await invoke("write_text_file", { path, contents: text });
        if (tracked && file === opened) lastSynced = text;
      } catch (error) {
        showToast(`Couldn't save your doors: ${message(error)}`);
      } finally {
        if (queued === entry) queued = null;
      }
    });
    chain = write;
    return write;
  }

  function saveNow(): Promise<void> {
    cancelPending();
    if (holds > 0) {
      heldSave = true;
      return Promise.resolve();
    }
    const { dataFile, locked, document } = state.getState();
    if (!dataFile || locked) return Promise.resolve();
    const text = formatDataDocument(document);
    if (text === (queued?.text ?? lastSynced)) return Promise.resolve();
    return queueWrite(dataFile, text, true);
  }

  async function whenIdle(): Promise<void> {
    let idle: Promise<void>;
    do {
      idle = chain;
      await idle;
    } while (idle !== chain);
  }

  function holdSaves(): void {
    holds++;
  }

  // Ends a hold. A save that waited meanwhile goes ahead, unless the file's
  // content replaced the document that save was for.
  function releaseSaves(replaced: boolean): void {
    if (--holds > 0) return;
    if (replaced) cancelPending();
    else if (heldSave) void saveNow();
    heldSave = false;
  }

  async function flushSave(): Promise<void> {
    if (pending) void saveNow();
    await whenIdle();
  }

  /** Makes `path` the data file; gives the document its content replaced, if it did. */
  async function openDataFile(path: string): Promise<DataDocument | undefined> {
    opened++;
    lastSynced = null;
    queued = null;
    patch({ dataFile: path, locked: false });
    holdSaves();
    let replaced: DataDocument | undefined;
    try {
      replaced = await readDataFile(path);
      return replaced;
    } finally {
      releaseSaves(replaced !== undefined);
    }
  }

  async function readDataFile(path: string): Promise<DataDocument | undefined> {
    let text: string | null;
    try {
      text = await invoke("read_text_file", { path });
    } catch (error) {
      // A file that exists but cannot be read is never overwritten with a
      // document that was not read from it.
      patch({ locked: true });
      throw error;
    }
    if (text === null) {
      await queueWrite(path, formatDataDocument(getDocument()), true);
      return undefined;
    }
    try {
      const { projects, doors } = parseDataDocument(text);
      const replaced = getDocument();
      lastSynced = text;
      patch({ document: { projects, doors } });
      return replaced;
    } catch (error) {
      patch({ locked: true });
      showToast(`${path} couldn't be read (${message(error)}). Changes won't be saved until it's fixed.`);
      return undefined;
    }
  }

  async function reloadDataFile(): Promise<void> {
    if (!state.getState().dataFile || pending || holds > 0) return;
    // Any change from here on wins over what the file holds.
    const { document, dataFile: path } = state.getState();
    const file = opened;
    await whenIdle();
    if (!path) return;
    try {
      const text = await invoke("read_text_file", { path });
      if (text === null || text === lastSynced) return;
      if (getDocument() !== document || file !== opened || pending || holds > 0) return;
      const { projects, doors } = parseDataDocument(text);
      lastSynced = text;
      patch({ document: { projects, doors }, locked: false });
    } catch {
      // A file broken from outside is left alone; the next change writes over it.
    }
  }

  async function loadDataFile(): Promise<void> {
    if (!desktop) return;
    try {
      await openDataFile(await invoke("data_file"));
    } catch (error) {
      showToast(`Couldn't open the data file: ${message(error)}`);
      return;
    }
    window.addEventListener("focus", () => void reloadDataFile());
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") void flushSave();
    });
  }

  async function setDataFolder(folder: string | null): Promise<string> {
    await flushSave();
    const left = state.getState();
    holdSaves();
    let replaced: DataDocument | undefined;
    try {
      const path = await invoke("set_data_file", {
        path: folder === null ? null : `${folder.endsWith("/") ? folder.slice(0, -1) : folder}/doors.json`,
      });
      replaced = await openDataFile(path);
      // A change made during the switch was made to the old document, which
      // the new file's content has just replaced: it goes to the old file.
      const text = replaced && formatDataDocument(replaced);
      if (
        text &&
        text !== formatDataDocument(left.document) &&
        left.dataFile &&
        left.dataFile !== path &&
        !left.locked
      ) {
        void queueWrite(left.dataFile, text, false);
      }
      return path;
    } finally {
      releaseSaves(replaced !== undefined);
    }
  }

  function uniqueProjectId(title: string): string {
    const slug = slugify(title, "project");
    const taken = new Set(getDocument().projects.map((p) => p.id));
    let id = slug;
    for (let n = 2; taken.has(id); n++) id = `${slug}-${n}`;
    return id;
  }

  // A hand-edited file may hold two records with one id: an operation changes
  // the first of them, the one a lookup by id finds.
  function replaceFirst<T extends { id: string }>(list: T[], id: string, update: (item: T) => T | undefined): T[] {
    const index = list.findIndex((item) => item.id === id);
    if (index < 0) return list;
    const updated = update(list[index]!);
    return [...list.slice(0, index), ...(updated === undefined ? [] : [updated]), ...list.slice(index + 1)];
  }

  // New records get their id first, as the seeds have it.
  function withId<T extends object>(id: string, fields: T): T & { id: string } {
    const { id: _, ...rest } = fields as T & { id?: unknown };
    return { id, ...rest } as T & { id: string };
  }

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    getDocument,
    findProject: (id: string) => getDocument().projects.find((p) => p.id === id),
    dataFilePath: () => state.getState().dataFile,

    addProject(project: NewProject): Project {
      const added = withId(uniqueProjectId(project.title), project) as Project;
      change((doc) => ({ ...doc, projects: [...doc.projects, added] }));
      return added;
    },
    updateProject(project: Project) {
      change((doc) => ({ ...doc, projects: replaceFirst(doc.projects, project.id, () => project) }));
    },
    removeProject(id: string) {
      change((doc) => ({
        projects: doc.projects.filter((p) => p.id !== id),
        doors: doc.doors.filter((d) => d.projectId !== id),
      }));
    },
    addDoor(door: NewDoor): Door {
      const added = withId(crypto.randomUUID(), door) as Door;
      change((doc) => ({ ...doc, doors: [...doc.doors, added] }));
      return added;
    },
    /** Appends the doors in one change, so one save writes them all. */
    addDoors(doors: readonly NewDoor[]): Door[] {
      const added = doors.map((door) => withId(crypto.randomUUID(), door) as Door);
      change((doc) => ({ ...doc, doors: [...doc.doors, ...added] }));
      return added;
    },
    updateDoor(door: Door) {
      change((doc) => ({ ...doc, doors: replaceFirst(doc.doors, door.id, () => door) }));
    },
    removeDoor(id: string) {
      change((doc) => ({ ...doc, doors: replaceFirst(doc.doors, id, () => undefined) }));
    },
    markRun(id: string) {
      const now = Date.now();
      change((doc) => ({ ...doc, doors: replaceFirst(doc.doors, id, (d) => ({ ...d, lastRunAt: now })) }));
    },

    loadDataFile,
    openDataFile,
    flushSave,
    setDataFolder,
  };
}

export type DoorStore = ReturnType<typeof createDoorStore>;

export const doorStore: DoorStore = createDoorStore();
