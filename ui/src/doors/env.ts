// Each project's environment variables, kept apart from the data file: in
// "project-env.json" in the application data folder (desktop) or in local
// storage (browser). Also the name=value text the user edits them in.
import { invoke, isDesktop } from "../host";
import { createStore } from "../state/createStore";
import { reportError } from "../state/toasts";

export type EnvVars = Record<string, string>;
/** Project id to that project's variables; a project without variables has no entry. */
export type ProjectEnv = Record<string, EnvVars>;

export const ENV_STORAGE_KEY = "vexa-home:project-env";
const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function formatEnvFile(env: ProjectEnv): string {
  return `${JSON.stringify(env, null, 2)}\n`;
}

/** The stored form, checked: an object of objects of strings. */
function parseEnvFile(text: string): ProjectEnv {
  const value: unknown = JSON.parse(text);
  const isObject = (v: unknown): v is Record<string, unknown> =>
    typeof v === "object" && v !== null && !Array.isArray(v);
  if (
    !isObject(value) ||
    !Object.values(value).every((vars) => isObject(vars) && Object.values(vars).every((v) => typeof v === "string"))
  ) {
    throw new Error("project-env.json is not an object of name=value maps");
  }
  return value as ProjectEnv;
}

export function parseEnvText(text: string): EnvVars {
  const vars = new Map<string, string>();
  for (const raw of text.split("\n")) {
    const line = raw.trim().replace(/^export\s+/, "");
    if (!line || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq <= 0) continue;
    const name = line.slice(0, eq).trim();
    if (!NAME.test(name)) continue;
    let value = line.slice(eq + 1).trim();
    const quote = value[0];
    if (value.length >= 2 && (quote === '"' || quote === "'") && value.endsWith(quote)) value = value.slice(1, -1);
    vars.set(name, value);
  }
  return Object.fromEntries(vars);
}

export function formatEnvText(vars: EnvVars): string {
  return Object.entries(vars)
    .map(([name, value]) => `${name}=${value}`)
    .join("\n");
}

export function createEnvStore(desktop: boolean = isDesktop) {
  const state = createStore<ProjectEnv>({});
  let path: string | null = null;
  // Set while project-env.json exists but could not be read: its entries are
  // unknown, so a save must not replace them with what is in memory. The
  // projects set since then are the ones whose entries memory knows better.
  let unread: string | null = null;
  // Why it could not be read, while it has not been read since.
  let unreadReason = "";
  const setSinceUnread = new Set<string>();
  // Saves run one at a time, each writing the map as it is when its turn comes.
  let saves: Promise<void> = Promise.resolve();

  async function loadProjectEnv(): Promise<void> {
    try {
      if (!desktop) {
        const text = localStorage.getItem(ENV_STORAGE_KEY);
        state.setState(text === null ? {} : parseEnvFile(text));
        return;
      }
      path = `${await invoke("app_data_dir")}/project-env.json`;
      const text = await invoke("read_text_file", { path });
      if (text) state.setState(parseEnvFile(text));
    } catch (error) {
      if (path) {
        unread = path;
        unreadReason = error instanceof Error ? error.message : String(error);
      }
      reportError(error);
    }
  }

  // Takes in the file's entries if it can be read by now; throws if it still cannot.
  async function readUnread(file: string): Promise<void> {
    let onDisk: ProjectEnv = {};
    try {
      const text = await invoke("read_text_file", { path: file });
      if (text) onDisk = parseEnvFile(text);
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new Error(`Environments are not saved until ${file} can be read: ${reason}`);
    }
    const mine = state.getState();
    const merged: ProjectEnv = {};
    for (const [id, vars] of Object.entries(onDisk)) if (!setSinceUnread.has(id)) merged[id] = vars;
    for (const id of setSinceUnread) if (mine[id]) merged[id] = mine[id];
    unread = null;
    setSinceUnread.clear();
    state.setState(merged);
  }

  async function write(file: string): Promise<void> {
    if (unread) await readUnread(unread);
    await invoke("write_text_file", { path: file, contents: formatEnvFile(state.getState()) });
  }

  async function setProjectEnv(projectId: string, vars: EnvVars): Promise<void> {
    const { [projectId]: _, ...rest } = state.getState();
    state.setState(Object.keys(vars).length ? { ...rest, [projectId]: { ...vars } } : rest);
    if (!desktop) {
      try {
        localStorage.setItem(ENV_STORAGE_KEY, formatEnvFile(state.getState()));
      } catch {
        // storage full or switched off
      }
      return;
    }
    if (!path) return;
    if (unread) setSinceUnread.add(projectId);
    const file = path;
    const save = saves.then(() => write(file));
    saves = save.catch(() => undefined);
    return save;
  }

  return {
    getState: state.getState,
    subscribe: state.subscribe,
    loadProjectEnv,
    setProjectEnv,
    projectEnv: (projectId?: string | null): EnvVars => (projectId ? (state.getState()[projectId] ?? {}) : {}),
    /** Why the projects' variables are unknown (the file exists but could not be read), or null when they are known. */
    unavailableReason: (): string | null => (unread ? unreadReason : null),
  };
}

export type EnvStore = ReturnType<typeof createEnvStore>;

export const envStore: EnvStore = createEnvStore();
