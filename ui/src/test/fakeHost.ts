// A strict stand-in for the desktop host in unit tests: an in-memory file
// system behind the file commands, recorded processes, kills, port waits,
// openings and POSTs, host events sent on demand, and a failure for any call
// it does not know. Install it before importing the modules under test.
import { vi } from "vitest";
import type { GitState, HostBridge, PortOwner } from "../host";

export interface FakeHost {
  bridge: HostBridge;
  files: Map<string, string>;
  /** Paths whose reads fail with this message (e.g. bytes that are not UTF-8). */
  unreadable: Map<string, string>;
  /** Paths whose writes fail with this message. */
  unwritable: Map<string, string>;
  /** Commands that fail with this text, whatever their arguments. */
  failures: Map<string, string>;
  settingsDataFile: string | null;
  writes: Array<{ path: string; contents: string }>;
  /** Holds every write until released, to test what happens while one is in flight. */
  holdWrites(): () => void;
  /**
   * Holds the answers of reads (of `path` only, when given) until released;
   * each read takes the file's content when it is made, as a slow disk would.
   */
  holdReads(path?: string): () => void;

  /** Child processes asked for, in order. */
  processes: Array<{ procId: string; script: string; cwd?: string; env?: Record<string, string>; runId?: string }>;
  /** Run log files by run id: arrival time, source, text; a process's emitted lines land in its run's. */
  runLogs: Map<string, Array<[number, string, string]>>;
  /** Lines dropped from the start of a run's log to keep the budget, by run id (none when absent). */
  droppedLines: Map<string, number>;
  /** Run ids whose logs have been ended. */
  endedLogs: string[];
  /** When set, run_process fails with this text. */
  startFailure: string | null;
  killed: string[];
  /** The answer of wait_for_port per port (a promise to hold it); false when absent. */
  portAnswers: Map<number, boolean | Promise<boolean>>;
  /** The answer of waitForUrl per address (a promise to hold it); null (time ran out) when absent. */
  urlAnswers: Map<string, number | null | Promise<number | null>>;
  /** What process_stats answers, by procId. */
  processStats: Record<string, { ports: number[]; cpuMs: number; rssBytes: number }>;
  /** What git_state answers, by folder (a promise to hold it); null (not a git work tree) when absent. */
  gitStates: Map<string, GitState | Promise<GitState | null>>;
  /** Who listens on each port; nothing where absent. A stop frees the port. */
  portOwners: Map<number, PortOwner>;
  /** The holders stopped, in order. */
  stoppedOwners: Array<{ port: number; pid: number; startedAtMs?: number }>;
  /** Holds every stop until released (with a failure's text to refuse it). */
  holdStops(): (failure?: string) => void;
  /** Host-side POSTs; `postStatus` gives the status per address (200 when absent). */
  posts: Array<{ url: string; headers: Record<string, string>; body: string }>;
  postStatus: Map<string, number>;
  opened: string[];
  /** Notification texts shown, in order. */
  notified: string[];
  /** The answer of each notification: whether it is clicked (a promise to hold it), or a failure's text. */
  notifyAnswer: boolean | Promise<boolean> | { failure: string };
  /** Run logs copied to the clipboard, in order. */
  copiedLogs: Array<{ runId: string; times: boolean; budgetMb?: number }>;
  /** Save dialogs shown for run logs, in order, with the name each suggested. */
  savedLogs: Array<{ runId: string; times: boolean; name: string; budgetMb?: number }>;
  /** The path the save dialog answers; null cancels it. */
  saveAnswer: string | null;
  /** What the page said with each serve_control: whether outside requests may start doors. */
  controlServed: boolean[];
  /** The page's answers to "door://control" requests, by request id. */
  controlAnswers: Map<number, { ok?: unknown; error?: string; candidates?: string[] }>;
  /** Texts put on the clipboard, in order. */
  copiedTexts: string[];
  /** Texts saved (each answered with `saveAnswer`), in order, with the name each suggested. */
  savedTexts: Array<{ text: string; name: string }>;
  /** Sends a host event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  /** Ends the n-th started process (default: the last) with an exit code. */
  exit(code: number | null, index?: number): void;
}

export const APP_DATA = "/home/me/.local/share/dev.vexa.home";

/** What the host reports about itself; Linux with the default inset unless told otherwise. */
export interface FakeHostFacts {
  platform?: string;
  titleBarInset?: number;
}

export function createFakeHost({ platform = "linux", titleBarInset = 16 }: FakeHostFacts = {}): FakeHost {
  let held: Array<() => void> | null = null;
  let stopsHeld: Array<(failure?: string) => void> | null = null;
  const heldReads: Array<{ path: string | undefined; waiting: Array<() => void> }> = [];
  const host: FakeHost = {
    files: new Map(),
    unreadable: new Map(),
    unwritable: new Map(),
    failures: new Map(),
    settingsDataFile: null,
    writes: [],
    holdWrites() {
      held = [];
      return () => {
        const release = held ?? [];
        held = null;
        release.forEach((go) => go());
      };
    },
    holdReads(path) {
      const hold = { path, waiting: [] as Array<() => void> };
      heldReads.push(hold);
      return () => {
        heldReads.splice(heldReads.indexOf(hold), 1);
        hold.waiting.forEach((go) => go());
      };
    },
    processes: [],
    runLogs: new Map(),
    droppedLines: new Map(),
    endedLogs: [],
    startFailure: null,
    killed: [],
    portAnswers: new Map(),
    urlAnswers: new Map(),
    processStats: {},
    gitStates: new Map(),
    portOwners: new Map(),
    stoppedOwners: [],
    holdStops() {
      stopsHeld = [];
      return (failure) => {
        const release = stopsHeld ?? [];
        stopsHeld = null;
        release.forEach((go) => go(failure));
      };
    },
    posts: [],
    postStatus: new Map(),
    opened: [],
    notified: [],
    notifyAnswer: false,
    copiedLogs: [],
    savedLogs: [],
    saveAnswer: null,
    controlServed: [],
    controlAnswers: new Map(),
    copiedTexts: [],
    savedTexts: [],
    emit(event, payload) {
      if (event === "door://log") {
        const { procId, stream, line } = payload as { procId: string; stream: string; line: string };
        const runId = host.processes.find((p) => p.procId === procId)?.runId;
        if (runId) keep(runId, stream, line);
      }
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    exit(code, index = host.processes.length - 1) {
      const proc = host.processes[index];
      if (!proc) throw new Error(`no process #${index}`);
      host.emit("door://exit", { procId: proc.procId, code });
    },
    bridge: undefined as unknown as HostBridge,
  };
  const listeners = new Map<string, Array<(payload: unknown) => void>>();
  const keep = (runId: string, source: string, text: string) =>
    host.runLogs.set(runId, [...(host.runLogs.get(runId) ?? []), [Date.now(), source, text]]);
  const expand = (path: string) => (path.startsWith("~/") ? `/home/me/${path.slice(2)}` : path);
  const dataFile = () => (host.settingsDataFile ? expand(host.settingsDataFile) : `${APP_DATA}/doors.json`);
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    app_data_dir: () => APP_DATA,
    data_file: () => dataFile(),
    set_data_file: ({ path }) => {
      host.settingsDataFile = typeof path === "string" && path.trim() ? path : null;
      return dataFile();
    },
    scripts_dir: ({ projectId }) => `${APP_DATA}/scripts/${String(projectId).replace(/[^A-Za-z0-9_-]/g, "-")}`,
    read_text_file: async ({ path, maxBytes }) => {
      const file = expand(String(path));
      const failure = host.unreadable.get(file);
      const text = host.files.get(file) ?? null;
      const hold = heldReads.find((h) => h.path === undefined || h.path === file);
      if (hold) await new Promise<void>((go) => hold.waiting.push(go));
      if (failure) throw `Could not read ${file}: ${failure}`;
      if (text !== null && typeof maxBytes === "number" && new TextEncoder().encode(text).length > maxBytes) {
        throw `Could not read ${file}: File too large`;
      }
      return text;
    },
    // A folder exists while a file lies below it; `unreadable` refuses it like a file.
    list_folder: ({ path }) => {
      const folder = expand(String(path)).replace(/\/+$/, "");
      const failure = host.unreadable.get(folder);
      if (failure) throw `Could not read ${folder}: ${failure}`;
      const below = [...host.files.keys()].filter((file) => file.startsWith(`${folder}/`));
      if (below.length === 0) return null;
      return [...new Set(below.map((file) => file.slice(folder.length + 1).split("/")[0]!))].sort();
    },
    run_process: ({ procId, script, cwd, env, runId }) => {
      if (host.startFailure) throw host.startFailure;
      host.processes.push({
        procId: String(procId),
        script: String(script),
        ...(cwd === undefined ? {} : { cwd: String(cwd) }),
        ...(env === undefined ? {} : { env: env as Record<string, string> }),
        ...(runId === undefined ? {} : { runId: String(runId) }),
      });
      return null;
    },
    append_run_log: ({ runId, kind, text }) => {
      for (const line of String(text).split("\n")) keep(String(runId), `app-${String(kind)}`, line);
      return null;
    },
    end_run_log: ({ runId }) => {
      host.endedLogs.push(String(runId));
      return null;
    },
    prune_run_logs: () => 0,
    remove_run_logs: ({ runIds }) => {
      for (const runId of runIds as string[]) host.runLogs.delete(runId);
      return null;
    },
    run_log_path: ({ runId }) => `${APP_DATA}/runs/${String(runId)}.log`,
    read_run_log: ({ runId, from, count }) => {
      const lines = host.runLogs.get(String(runId));
      if (!lines) return null;
      const dropped = host.droppedLines.get(String(runId));
      return {
        total: lines.length,
        ...(dropped === undefined ? {} : { dropped }),
        lines: lines.slice(Number(from), Number(from) + Number(count)),
      };
    },
    search_run_log: ({ runId, query, regex, caseSensitive }) => {
      const lines = host.runLogs.get(String(runId));
      if (!lines) return null;
      let pattern: RegExp;
      try {
        const source = regex ? String(query) : String(query).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
        pattern = new RegExp(source, caseSensitive ? "" : "i");
      } catch (error) {
        throw `Invalid regular expression: ${(error as Error).message}`;
      }
      const matches = lines.flatMap(([, , text], index) =>
        pattern.test(text.replace(/\x1b\[[\d;:]*m/g, "")) ? [index] : [],
      );
      const dropped = host.droppedLines.get(String(runId));
      return {
        total: lines.length,
        matches: matches.slice(0, 100_000),
        truncated: matches.length > 100_000,
        ...(dropped === undefined ? {} : { dropped }),
      };
    },
    process_stats: () => host.processStats,
    git_state: ({ path }) => host.gitStates.get(String(path)) ?? null,
    port_owner: ({ port }) => {
      if (!Number.isInteger(port) || Number(port) < 1 || Number(port) > 65535) {
        throw 'port_owner: argument "port" must be an integer from 1 to 65535';
      }
      return host.portOwners.get(Number(port)) ?? null;
    },
    stop_port_owner: async ({ port, pid, startedAtMs }) => {
      const failure = stopsHeld ? await new Promise<string | undefined>((go) => stopsHeld!.push(go)) : undefined;
      if (failure) throw failure;
      if (host.portOwners.get(Number(port))?.pid !== pid)
        throw `Process ${String(pid)} does not listen on port ${String(port)}`;
      host.stoppedOwners.push({
        port: Number(port),
        pid: Number(pid),
        ...(startedAtMs === undefined ? {} : { startedAtMs: Number(startedAtMs) }),
      });
      host.portOwners.delete(Number(port));
      return null;
    },
    kill_process: ({ procId }) => {
      host.killed.push(String(procId));
      return null;
    },
    wait_for_port: ({ port }) => {
      // The host refuses a port outside range before waiting.
      if (!Number.isInteger(port) || Number(port) < 0 || Number(port) > 65535) {
        throw 'wait_for_port: argument "port" must be an integer from 0 to 65535';
      }
      return host.portAnswers.get(Number(port)) ?? false;
    },
    serve_control: ({ startDoors }) => {
      host.controlServed.push(startDoors === true);
      return null;
    },
    answer_control: ({ id, ...answer }) => {
      host.controlAnswers.set(Number(id), answer);
      return null;
    },
    write_text_file: async ({ path, contents }) => {
      const file = expand(String(path));
      if (held) await new Promise<void>((go) => held!.push(go));
      const failure = host.unwritable.get(file);
      if (failure) throw `Could not write ${file}.tmp: ${failure}`;
      host.files.set(file, String(contents));
      host.writes.push({ path: file, contents: String(contents) });
      return null;
    },
  };
  const unexpected = (name: string) => () => {
    throw new Error(`unexpected host call: ${name}`);
  };
  host.bridge = {
    platform,
    titleBarInset,
    invoke: vi.fn(async (command: string, args?: object) => {
      const run = commands[command];
      if (!run) throw new Error(`unexpected host command: ${command}`);
      const failure = host.failures.get(command);
      if (failure) throw failure;
      return run((args ?? {}) as Record<string, unknown>);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () => undefined;
    }),
    pickPath: vi.fn(unexpected("pickPath")),
    homeDir: vi.fn(async () => "/home/me"),
    openUrl: vi.fn(async (url: string) => {
      host.opened.push(url);
      return null;
    }),
    openPath: vi.fn(async (path: string) => {
      if (!path.startsWith("/home/me/"))
        throw `Not allowed to open ${path}: only paths inside the home folder can be opened`;
      host.opened.push(path);
      return null;
    }),
    notify: vi.fn(async (text: string) => {
      const answer = host.notifyAnswer;
      if (typeof answer === "object" && "failure" in answer) throw answer.failure;
      host.notified.push(text);
      return answer;
    }),
    copyRunLog: vi.fn(async (runId: string, times: boolean, budgetMb?: number) => {
      host.copiedLogs.push({ runId, times, budgetMb });
      return null;
    }),
    saveRunLog: vi.fn(async (runId: string, times: boolean, name: string, budgetMb?: number) => {
      host.savedLogs.push({ runId, times, name, budgetMb });
      return host.saveAnswer;
    }),
    copyText: vi.fn(async (text: string) => {
      host.copiedTexts.push(text);
      return null;
    }),
    saveText: vi.fn(async (text: string, name: string) => {
      host.savedTexts.push({ text, name });
      return host.saveAnswer;
    }),
    httpPost: vi.fn(async (url: string, headers: Record<string, string>, body: string) => {
      host.posts.push({ url, headers, body });
      const status = host.postStatus.get(url) ?? 200;
      if (status < 200 || status > 299) throw `HTTP ${status}`;
      return null;
    }),
    waitForUrl: vi.fn(async (url: string) => {
      if (!/^https?:\/\//.test(url)) throw `Not allowed to send to ${url}: only http and https addresses`;
      return host.urlAnswers.get(url) ?? null;
    }),
  };
  return host;
}
