// The one way the UI reaches the desktop host. Inside the desktop app the
// host injects `__VEXA_HOST__` before any page script runs; in a plain
// browser it is absent and every host-only feature refuses.

export interface LogEvent {
  procId: string;
  stream: "stdout" | "stderr";
  line: string;
}

export interface ExitEvent {
  procId: string;
  code: number | null;
}

/** A run's log file lost lines from now on (a full disk, say); the run goes on. */
export interface LogLostEvent {
  runId: string;
  reason: string;
}

/** A request from outside the window (the command line, an agent), checked by the host, for the run engine to answer. */
export interface ControlRequest {
  id: number;
  method: string;
  params: Record<string, unknown>;
}

export interface HostEvents {
  "door://log": LogEvent;
  "door://exit": ExitEvent;
  "door://log-lost": LogLostEvent;
  "door://control": ControlRequest;
}

export interface Commands {
  run_process: {
    args: {
      procId: string;
      script: string;
      cwd?: string | null;
      env?: Record<string, string> | null;
      /** The run whose log file also gets every line of the process. */
      runId?: string;
    };
    result: null;
  };
  kill_process: { args: { procId: string }; result: null };
  wait_for_port: { args: { port: number; timeoutMs: number }; result: boolean };
  /** With `maxBytes`, a longer file is refused ("Could not read {path}: File too large") unread. */
  read_text_file: { args: { path: string; maxBytes?: number | null }; result: string | null };
  /** The folder's entry names, sorted; null when the folder does not exist. */
  list_folder: { args: { path: string }; result: string[] | null };
  write_text_file: { args: { path: string; contents: string }; result: null };
  /** The folder's branch and changed files; null outside a git work tree or without git. */
  git_state: { args: { path: string }; result: GitState | null };
  scripts_dir: { args: { projectId: string }; result: string };
  app_data_dir: { args: Record<string, never>; result: string };
  data_file: { args: Record<string, never>; result: string };
  set_data_file: { args: { path?: string | null }; result: string };
  append_run_log: { args: { runId: string; kind: "cmd" | "out" | "err" | "ok" | "info"; text: string }; result: null };
  /** Answers why lines of the run were lost, if they were. */
  end_run_log: { args: { runId: string }; result: string | null };
  prune_run_logs: { args: { budgetBytes: number }; result: number };
  remove_run_logs: { args: { runIds: string[] }; result: null };
  run_log_path: { args: { runId: string }; result: string };
  /**
   * Null when the run has no log file. Each line: arrival time, source, text. Lines are counted from the first
   * one kept: `dropped` lines before it were dropped to keep run logs within their budget. At most 10,000 a call.
   */
  read_run_log: {
    args: { runId: string; from: number; count: number };
    result: { total: number; dropped?: number; lines: [number, string, string][] } | null;
  };
  /**
   * The indexes of the records whose text, escape sequences removed, holds `query` (a pattern when `regex`),
   * ascending, at most 100,000 (`truncated` when more matched); null when the run has no log file.
   * An invalid pattern rejects with "Invalid regular expression: {reason}".
   */
  search_run_log: {
    args: { runId: string; query: string; regex: boolean; caseSensitive: boolean };
    /** Lines are counted from the first one kept, as `read_run_log` counts them: `dropped` lines before it. */
    result: { total: number; matches: number[]; truncated: boolean; dropped?: number } | null;
  };
  process_stats: { args: Record<string, never>; result: Record<string, ProcessStats> };
  /** Who listens on a TCP port (1 to 65535); null when nothing does. */
  port_owner: { args: { port: number }; result: PortOwner | null };
  /**
   * Stops the process that listens on the port, after the host has checked
   * again that `pid` is that process and this user's (and, given `startedAtMs`
   * from `port_owner`, that it is still the process that started then);
   * answers once the port is free.
   */
  stop_port_owner: { args: { port: number; pid: number; startedAtMs?: number }; result: null };
  /** The page answers "door://control" requests from now on; `startDoors` lets them start and stop doors. */
  serve_control: { args: { startDoors: boolean }; result: null };
  /** The answer to one "door://control" request: its value, or why not (with the doors a name could mean). */
  answer_control: {
    args: { id: number; ok: unknown } | { id: number; error: string; candidates?: string[] };
    result: null;
  };
}

/** A git work tree's state, as `git_state` reads it. */
export interface GitState {
  /** The branch ("feature/login"), or the short commit when `detached`. */
  branch: string;
  detached: boolean;
  /** Files with changes (modified, added, deleted, untracked); null when git took too long to count them. */
  changed: number | null;
}

/** The process that listens on a port, as far as the host may read it. */
export interface PortOwner {
  /** Whether the socket belongs to this user. */
  sameUser: boolean;
  /** Null when the process cannot be read (another user's, for one). */
  pid: number | null;
  name: string | null;
  startedAtMs: number | null;
  /** The listed process of this app whose group it belongs to, if any. */
  procId: string | null;
}

/** What one listed process's group is doing: its listening TCP ports and its load so far. */
export interface ProcessStats {
  ports: number[];
  cpuMs: number;
  rssBytes: number;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickOptions {
  directory: boolean;
  defaultPath?: string;
  title?: string;
  filters?: FileFilter[];
}

/** The object the desktop host injects. Its calls reject with one string. */
export interface HostBridge {
  readonly platform: string;
  readonly titleBarInset: number;
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  pickPath(options: PickOptions & { multiple: false }): Promise<unknown>;
  homeDir(): Promise<string>;
  openUrl(url: string): Promise<unknown>;
  openPath(path: string): Promise<unknown>;
  httpPost(url: string, headers: Record<string, string>, body: string): Promise<unknown>;
  waitForUrl(url: string, timeoutMs: number): Promise<unknown>;
  notify(text: string): Promise<unknown>;
  copyRunLog(runId: string, times: boolean, budgetMb?: number): Promise<unknown>;
  saveRunLog(runId: string, times: boolean, name: string, budgetMb?: number): Promise<unknown>;
  copyText(text: string): Promise<unknown>;
  saveText(text: string, name: string): Promise<unknown>;
}

declare global {
  interface Window {
    __VEXA_HOST__?: HostBridge;
  }
}

const bridge: HostBridge | undefined = typeof window === "undefined" ? undefined : window.__VEXA_HOST__;

/** True inside the desktop app; read once when the UI starts. */
export const isDesktop: boolean = bridge !== undefined;

/** The desktop host's platform ("linux", "macos"), or "browser". */
export const platform: string = bridge?.platform ?? "browser";

/** Header inset for window buttons drawn over the content (16 px when none are). */
export const titleBarInset: number = bridge?.titleBarInset ?? 16;

/** Throws "{feature} only works in the desktop app" outside the desktop app. */
export function requireDesktop(feature: string): HostBridge {
  if (!bridge) throw new Error(`${feature} only works in the desktop app`);
  return bridge;
}

function desktop(): HostBridge {
  return requireDesktop("This feature");
}

// Host rejections are plain strings; the UI passes failures around as errors.
async function call<T>(promise: Promise<unknown>): Promise<T> {
  try {
    return (await promise) as T;
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(String(reason));
  }
}

export async function invoke<C extends keyof Commands>(
  command: C,
  ...args: Commands[C]["args"] extends Record<string, never> ? [] : [Commands[C]["args"]]
): Promise<Commands[C]["result"]> {
  return call(desktop().invoke(command, args[0] ?? {}));
}

export async function listen<E extends keyof HostEvents>(
  event: E,
  handler: (payload: HostEvents[E]) => void,
): Promise<() => void> {
  return call(desktop().listen(event, (payload) => handler(payload as HostEvents[E])));
}

/** The chosen absolute path, or null when the user cancelled. */
export async function pickPath(options: PickOptions): Promise<string | null> {
  const chosen = await call<unknown>(desktop().pickPath({ ...options, multiple: false }));
  return typeof chosen === "string" ? chosen : null;
}

let home: Promise<string> | undefined;

/** The home folder, asked once; a failed lookup is asked again next time. */
export function homeDir(): Promise<string> {
  if (!home) {
    const lookup = call<string>(desktop().homeDir());
    home = lookup;
    lookup.catch(() => {
      if (home === lookup) home = undefined;
    });
  }
  return home;
}

export async function openUrl(url: string): Promise<void> {
  await call(desktop().openUrl(url));
}

export async function openPath(path: string): Promise<void> {
  await call(desktop().openPath(path));
}

/** POSTs from the host side; fails with "HTTP {status}" on anything but 2xx. */
export async function httpPost(url: string, headers: Record<string, string>, body: string): Promise<void> {
  await call(desktop().httpPost(url, headers, body));
}

/**
 * Asks an http(s) address from the host side until it answers with a status
 * from 200 to 399 (redirects are answers, never followed): that status, or
 * null when `timeoutMs` passed first.
 */
export async function waitForUrl(url: string, timeoutMs: number): Promise<number | null> {
  const status = await call<unknown>(desktop().waitForUrl(url, timeoutMs));
  return typeof status === "number" ? status : null;
}

/**
 * Shows a desktop notification with the app's name and icon; true once the
 * person clicked it (the window is in front by then), false when it closed
 * otherwise. Rejects when it cannot be shown (no notification service).
 */
export async function notify(text: string): Promise<boolean> {
  return (await call<unknown>(desktop().notify(text))) === true;
}

/**
 * Puts a run's whole log on the desktop's clipboard as plain text: escape
 * sequences removed, each line led by its arrival time (HH:MM:SS.mmm) when `times`.
 * Where lines were dropped to keep the logs' budget, `budgetMb`, a first line says so.
 */
export async function copyRunLog(runId: string, times: boolean, budgetMb?: number): Promise<void> {
  await call(desktop().copyRunLog(runId, times, budgetMb));
}

/**
 * Writes the same text as `copyRunLog` to a file the person picks in the
 * desktop's save dialog, which suggests `name`: the saved file's path, or
 * null when the person cancelled.
 */
export async function saveRunLog(
  runId: string,
  times: boolean,
  name: string,
  budgetMb?: number,
): Promise<string | null> {
  const saved = await call<unknown>(desktop().saveRunLog(runId, times, name, budgetMb));
  return typeof saved === "string" ? saved : null;
}

/** Puts the text on the desktop's clipboard. */
export async function copyText(text: string): Promise<void> {
  await call(desktop().copyText(text));
}

/** Writes the text to a file the person picks in the desktop's save dialog, which suggests `name`; null when cancelled. */
export async function saveText(text: string, name: string): Promise<string | null> {
  const saved = await call<unknown>(desktop().saveText(text, name));
  return typeof saved === "string" ? saved : null;
}

/** "~/" + rest becomes the home folder + "/" + rest; other paths, and all paths in a browser, stay. */
export async function expandTilde(path: string): Promise<string> {
  if (!isDesktop || !path.startsWith("~/")) return path;
  const folder = await homeDir();
  return `${folder.endsWith("/") ? folder.slice(0, -1) : folder}/${path.slice(2)}`;
}

/** A letter, then letters, digits, "+", "." or "-", then ":". */
export function hasScheme(target: string): boolean {
  return /^[a-z][a-z\d+.-]*:/i.test(target);
}

/** Opens a URL with the system's handler (a new window in a browser) or a local path (desktop only). */
export async function openTarget(target: string): Promise<void> {
  if (hasScheme(target)) {
    if (isDesktop) return openUrl(target);
    window.open(target, "_blank", "noopener");
    return;
  }
  requireDesktop("Opening local files");
  await openPath(await expandTilde(target));
}
