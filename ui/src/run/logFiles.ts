// Every line of every run kept on disk by the desktop host. The host appends
// a child's output to its run's file as it reads it (the engine names the run
// when it starts the process); the engine's own lines are sent from here. The
// files share a budget, oldest removed first, and read back a window at a time.
import { copyRunLog, invoke, isDesktop, saveRunLog, type LogLostEvent } from "../host";
import { createStore } from "../state/createStore";
import { logTimes } from "../state/logTimes";
import type { LogKind } from "./registry";

export const DEFAULT_LOG_BUDGET_MB = 500;
const BUDGET_KEY = "vexa-home:run-log-budget-mb";

/** The budget for all run logs together, in megabytes, as set on the settings page. */
export function logBudgetMb(): number {
  try {
    const stored = Number(localStorage.getItem(BUDGET_KEY));
    return Number.isInteger(stored) && stored > 0 ? stored : DEFAULT_LOG_BUDGET_MB;
  } catch {
    return DEFAULT_LOG_BUDGET_MB;
  }
}

/** Stores the budget (none for the default) and prunes to it. */
export function setLogBudgetMb(mb: number | null): Promise<void> {
  if (mb === null || mb === DEFAULT_LOG_BUDGET_MB) localStorage.removeItem(BUDGET_KEY);
  else localStorage.setItem(BUDGET_KEY, String(mb));
  return pruneRunLogs();
}

/** Removes the oldest finished logs until all of them fit the budget. */
export async function pruneRunLogs(): Promise<void> {
  if (isDesktop) await invoke("prune_run_logs", { budgetBytes: logBudgetMb() * 1024 * 1024 });
}

/** Why a run's log could not be kept, by run id. */
const failures = createStore<ReadonlyMap<string, string>>(new Map());
export const logFailures = { getState: failures.getState, subscribe: failures.subscribe };

function noteFailure(runId: string, reason: unknown): void {
  const message = reason instanceof Error ? reason.message : String(reason);
  if (failures.getState().get(runId) === message) return;
  failures.setState((current) => new Map(current).set(runId, message));
}

/** The host could not write the run's file (as soon as a write failed): the panel says why. */
export function logLost({ runId, reason }: LogLostEvent): void {
  noteFailure(runId, reason);
}

/** Sends one of the engine's own lines to the run's file. */
export function keepLine(runId: string, text: string, kind: LogKind): void {
  if (!isDesktop) return;
  invoke("append_run_log", { runId, kind, text }).catch((error: unknown) => noteFailure(runId, error));
}

/** The run is over: its file may be pruned once its processes let go of it. */
export function endRunLog(runId: string): void {
  if (!isDesktop) return;
  invoke("end_run_log", { runId }).then(
    (lost) => {
      if (lost !== null) noteFailure(runId, lost);
    },
    (error: unknown) => noteFailure(runId, error),
  );
}

/** How a line from a source shows: a child's standard error marked "✓" or "…" reads as success or notice. */
export function sourceKind(source: string, text: string): LogKind {
  if (source === "stderr") {
    if (text.startsWith("\u2713")) return "ok";
    if (text.startsWith("\u2026")) return "info";
    return "err";
  }
  const app = source.startsWith("app-") ? source.slice(4) : "";
  return app === "cmd" || app === "err" || app === "ok" || app === "info" ? app : "out";
}

export interface FileLine {
  /** Arrival, milliseconds since the epoch. */
  time: number;
  text: string;
  kind: LogKind;
}

export interface LogWindow {
  /** Lines kept in the file. */
  total: number;
  /** Lines dropped before the first one kept, to keep run logs within the budget. */
  dropped: number;
  lines: FileLine[];
}

/** Lines [from, from + count) of a run's file, from the first line kept; null when the run has no file. */
export async function readRunLog(runId: string, from: number, count: number): Promise<LogWindow | null> {
  const window = await invoke("read_run_log", { runId, from, count });
  if (!window) return null;
  return {
    total: window.total,
    dropped: window.dropped ?? 0,
    lines: window.lines.map(([time, source, text]) => ({ time, text, kind: sourceKind(source, text) })),
  };
}

/** What the log says when its first lines were dropped: "The first 1,234,567 lines were dropped to keep run logs within 500 MB." */
export function droppedNote(dropped: number): string {
  const lines = dropped === 1 ? "line was" : `${dropped.toLocaleString("en-US")} lines were`;
  return `The first ${lines} dropped to keep run logs within ${logBudgetMb().toLocaleString("en-US")} MB.`;
}

/**
 * Copies the run's whole log to the desktop's clipboard, with times when the
 * log shows them, led by the `droppedNote` when its first lines were dropped.
 */
export function copyLog(runId: string): Promise<void> {
  return copyRunLog(runId, logTimes.getState(), logBudgetMb());
}

/**
 * Saves the run's whole log where the person picks, as `copyLog` copies it,
 * suggesting "{title} {YYYY-MM-DD HH.MM}.log" from the run's
 * start: the saved file's path, or null when cancelled.
 */
export function saveLog(runId: string, title: string, startedAt: number): Promise<string | null> {
  const at = new Date(startedAt);
  const two = (n: number) => String(n).padStart(2, "0");
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}.${two(at.getMinutes())}`;
  return saveRunLog(runId, logTimes.getState(), `${title} ${date}.log`, logBudgetMb());
}

export function runLogPath(runId: string): Promise<string> {
  return invoke("run_log_path", { runId });
}

export async function removeRunLogs(runIds: string[]): Promise<void> {
  if (isDesktop && runIds.length > 0) await invoke("remove_run_logs", { runIds });
}

export interface LogSearch {
  query: string;
  regex: boolean;
  caseSensitive: boolean;
}

export interface LogMatches {
  /** Lines in the file when it was searched. */
  total: number;
  /** Indexes of the matching lines, ascending. */
  matches: number[];
  /** There were more matches than listed. */
  truncated: boolean;
  /** Lines dropped before the first one kept, from which `total` and `matches` count; none when left out. */
  dropped?: number;
}

/** The lines of a run's file that match; null when the run has no file. An invalid regular expression rejects. */
export function searchRunLog(runId: string, search: LogSearch): Promise<LogMatches | null> {
  return invoke("search_run_log", { runId, ...search });
}
