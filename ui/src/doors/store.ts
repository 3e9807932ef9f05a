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
  let lastSynced: string | null = null;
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

  function saveNow(): Promise<void> {
    if (pending) clearTimeout(pending);
    pending = null;
    const { dataFile, locked, document } = state.getState();
    if (!dataFile || locked) return Promise.resolve();
    const text = formatDataDocument(document);
    if (text === lastSynced) return Promise.resolve();
    const write = chain.then(async () => {
      try {
        await invoke("write_text_file", { path: dataFile, contents: text });
        lastSynced = text;
      } catch (error) {
        showToast(`Couldn't save your doors: ${message(error)}`);
      }
    });
    chain = write;
    return write;
  }

  async function flushSave(): Promise<void> {
    if (pending) return saveNow();
    let idle: Promise<void>;
    do {
      idle = chain;
      await idle;
    } while (idle !== chain);
  }

  async function openDataFile(path: string): Promise<void> {
    patch({ dataFile: path, locked: false });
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
      lastSynced = null;
      await saveNow();
      return;
    }
    try {
      const { projects, doors } = parseDataDocument(text);
      lastSynced = text;
      patch({ document: { projects, doors } });
    } catch (error) {
      patch({ locked: true });
      showToast(`${path} couldn't be read (${message(error)}). Changes won't be saved until it's fixed.`);
    }
  }

  async function reloadDataFile(): Promise<void> {
    if (!state.getState().dataFile || pending) return;
    await flushSave();
    const path = state.getState().dataFile;
    if (!path) return;
    try {
      const text = await invoke("read_text_file", { path });
      if (text === null || text === lastSynced || pending || state.getState().dataFile !== path) return;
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
    const path = await invoke("set_data_file", {
      path: folder === null ? null : `${folder.endsWith("/") ? folder.slice(0, -1) : folder}/doors.json`,
    });
    await openDataFile(path);
    return path;
  }

  function uniqueProjectId(title: string): string {
    const slug = slugify(title, "project");
    const taken = new Set(getDocument().projects.map((p) => p.id));
    let id = slug;
    for (let n = 2; taken.has(id); n++) id = `${slug}-${n}`;
    return id;
  }

  const replace = <T extends { id: string }>(list: T[], item: T) => list.map((x) => (x.id === item.id ? item : x));

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    getDocument,
    findProject: (id: string) => getDocument().projects.find((p) => p.id === id),
    dataFilePath: () => state.getState().dataFile,

    addProject(project: NewProject): Project {
      const added = { ...project, id: uniqueProjectId(project.title) } as Project;
      change((doc) => ({ ...doc, projects: [...doc.projects, added] }));
      return added;
    },
    updateProject(project: Project) {
      change((doc) => ({ ...doc, projects: replace(doc.projects, project) }));
    },
    removeProject(id: string) {
      change((doc) => ({
        projects: doc.projects.filter((p) => p.id !== id),
        doors: doc.doors.filter((d) => d.projectId !== id),
      }));
    },
    addDoor(door: NewDoor): Door {
      const added = { ...door, id: crypto.randomUUID() } as Door;
      change((doc) => ({ ...doc, doors: [...doc.doors, added] }));
      return added;
    },
    updateDoor(door: Door) {
      change((doc) => ({ ...doc, doors: replace(doc.doors, door) }));
    },
    removeDoor(id: string) {
      change((doc) => ({ ...doc, doors: doc.doors.filter((d) => d.id !== id) }));
    },
    markRun(id: string) {
      const now = Date.now();
      change((doc) => ({ ...doc, doors: doc.doors.map((d) => (d.id === id ? { ...d, lastRunAt: now } : d)) }));
    },

    loadDataFile,
    openDataFile,
    flushSave,
    setDataFolder,
  };
}

export type DoorStore = ReturnType<typeof createDoorStore>;

export const doorStore: DoorStore = createDoorStore();
