// The life of a run of a runnable door: creation, child processes, the
// attempts loop with its retries, stopping, and the webhooks.
import { httpPost, invoke, isDesktop } from "../host";
import { formatDuration, parseDuration } from "../doors/formats";
import type { Door, DoorKind, Project, RunnableDoor } from "../doors/model";
import { doorStore } from "../doors/store";
import { endRunLog, pruneRunLogs } from "./logFiles";
import {
  addRun,
  appendLog,
  exitWaiters,
  finishRun,
  getRun,
  isRunActive,
  procLines,
  procRuns,
  procSteps,
  runProcs,
  updateRun,
  wireRunEvents,
  type Run,
  type RunOrigin,
  type RunStep,
} from "./registry";

export interface AttemptResult {
  outcome: "ok" | "failed" | "stopped";
  error?: string;
  /** When the attempt's last step ended, which ends the run when nothing else runs on. */
  endedAt?: number;
}

export type WebhookEvent = "start" | "complete" | "error";

export const DEFAULT_RETRY_DELAY_MS = 5000;
const WAIT_SLICE_MS = 250;
const LOG_LINES_IN_WEBHOOK = 30;

export function createRun(door: RunnableDoor, subtitle: string, steps: RunStep[], origin?: RunOrigin): Run {
  const count = Number(door.retry?.count);
  const retries = Number.isFinite(count) ? Math.min(10, Math.max(0, Math.trunc(count))) : 0;
  const run: Run = {
    id: crypto.randomUUID(),
    doorId: door.id,
    title: door.title,
    subtitle,
    status: "running",
    steps,
    log: [],
    // The first step starts with the run: their durations are one measure.
    startedAt: steps[0]?.startedAt ?? Date.now(),
    attempt: 1,
    attempts: 1 + retries,
  };
  if (origin) run.origin = origin;
  addRun(run);
  doorStore.markRun(door.id);
  pruneRunLogs().catch(() => undefined);
  return run;
}

export interface StartedProcess {
  exited: Promise<number | null>;
}

export async function startProcess(
  runId: string,
  script: string,
  cwd: string | undefined,
  env: Record<string, string>,
  /** Told each line of the process's output, as it arrives. */
  onLine?: (line: string) => void,
  /** The step of the run it is started for, which its lines are marked with. */
  step?: number,
): Promise<StartedProcess> {
  await wireRunEvents();
  // A stop may have come while the caller was getting ready: start nothing then.
  if (!isRunActive(runId)) throw new Error("The run was stopped");
  const procId = crypto.randomUUID();
  const exited = new Promise<number | null>((settle) => exitWaiters.set(procId, settle));
  liveExits.set(procId, exited);
  void exited.then(() => liveExits.delete(procId));
  procRuns.set(procId, runId);
  let procs = runProcs.get(runId);
  if (!procs) runProcs.set(runId, (procs = new Set()));
  procs.add(procId);
  if (onLine) procLines.set(procId, onLine);
  if (step !== undefined) procSteps.set(procId, step);
  try {
    await invoke(
      "run_process",
      cwd === undefined ? { procId, script, env, runId } : { procId, script, cwd, env, runId },
    );
  } catch (error) {
    procRuns.delete(procId);
    exitWaiters.delete(procId);
    liveExits.delete(procId);
    procLines.delete(procId);
    procSteps.delete(procId);
    procs.delete(procId);
    throw error;
  }
  return { exited };
}

/** How long a stop waits for one process to end before it asks the next: the host's grace and a margin. */
export const STOP_WAIT_MS = 5000;

// The exits of the run processes still alive.
const liveExits = new Map<string, Promise<number | null>>();

/**
 * Stops the run's processes newest first, each given its time to end before
 * the next is asked, so that a service outlives those started after it.
 */
export async function killProcesses(runId: string): Promise<void> {
  const procIds = [...(runProcs.get(runId) ?? [])].reverse();
  for (const [n, procId] of procIds.entries()) {
    const exited = liveExits.get(procId);
    await invoke("kill_process", { procId }).catch(() => undefined);
    if (!exited || n === procIds.length - 1) continue;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([exited, new Promise((late) => (timer = setTimeout(late, STOP_WAIT_MS)))]);
    clearTimeout(timer);
  }
}

export async function stopRun(runId: string): Promise<void> {
  if (!isRunActive(runId)) return;
  const now = Date.now();
  updateRun(runId, (run) => ({
    ...run,
    status: "stopped",
    endedAt: now,
    steps: run.steps.map((step) =>
      step.status === "run" || step.status === "bg" || step.status === "wait" ? { ...step, status: "skip" } : step,
    ),
  }));
  appendLog(runId, "\u25A0 stopped", "info");
  endRunLog(runId);
  await killProcesses(runId);
}

/** True when the run is still running once `ms` have passed; a stop is noticed within 250 ms. */
export async function waitWhileRunning(runId: string, ms: number): Promise<boolean> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline && isRunActive(runId)) {
    await new Promise((resume) => setTimeout(resume, Math.min(WAIT_SLICE_MS, deadline - Date.now())));
  }
  return isRunActive(runId);
}

export async function runAttempts(
  door: RunnableDoor,
  project: Project | undefined,
  run: Run,
  makeSteps: () => RunStep[],
  attempt: () => Promise<AttemptResult>,
  onSuccess: (endedAt: number | undefined) => void,
): Promise<void> {
  const delay = parseDuration(door.retry?.delay) ?? DEFAULT_RETRY_DELAY_MS;
  sendWebhook("start", door, project, run.id);
  let lastError = "failed";
  let lastEnd: number | undefined;
  for (let n = 1; n <= run.attempts; n++) {
    if (n > 1) {
      appendLog(run.id, `\u21BB attempt ${n}/${run.attempts} in ${formatDuration(delay)}`, "info");
      await killProcesses(run.id);
      if (!(await waitWhileRunning(run.id, delay))) return;
      const steps = makeSteps();
      updateRun(run.id, (current) => ({ ...current, attempt: n, steps }));
    }
    const result = await attempt();
    if (result.outcome === "stopped" || !isRunActive(run.id)) return;
    if (result.outcome === "ok") {
      onSuccess(result.endedAt);
      sendWebhook("complete", door, project, run.id);
      return;
    }
    if (result.error) lastError = result.error;
    lastEnd = result.endedAt;
  }
  await killProcesses(run.id);
  if (!isRunActive(run.id)) return;
  finishRun(run.id, "failed", lastError, lastEnd);
  sendWebhook("error", door, project, run.id, lastError);
}

/** A run's one-line summary for an event, {name} being "{project} / {door}" or the door's title alone. */
export function summaryText(
  event: WebhookEvent,
  name: string,
  run: Pick<Run, "startedAt" | "endedAt" | "attempts">,
  error?: string,
): string {
  if (event === "start") return `\u25B6 ${name} started`;
  if (event === "complete") {
    const ended = run.endedAt === undefined ? "" : ` in ${formatDuration(run.endedAt - run.startedAt)}`;
    return `\u2713 ${name} finished${ended}`;
  }
  return `\u2717 ${name} failed${run.attempts > 1 ? ` after ${run.attempts} attempts` : ""}: ${error || "error"}`;
}

const isoTime = (ms: number | undefined) => (ms === undefined ? null : new Date(ms).toISOString());

export interface WebhookPayload {
  event: WebhookEvent;
  text: string;
  door: { id: string; title: string; kind: DoorKind };
  project: { id: string; title: string } | null;
  run: {
    id: string;
    status: "running" | "done" | "failed";
    attempt: number;
    attempts: number;
    startedAt: string;
    endedAt: string | null;
    durationMs: number | null;
  };
  error: string | null;
  log: string[];
}

const RUN_STATUS_OF: Record<WebhookEvent, WebhookPayload["run"]["status"]> = {
  start: "running",
  complete: "done",
  error: "failed",
};

export function webhookPayload(
  event: WebhookEvent,
  door: Door,
  project: Project | undefined,
  run: Run,
  error?: string,
): WebhookPayload {
  const name = project ? `${project.title} / ${door.title}` : door.title;
  const duration = run.endedAt === undefined ? null : run.endedAt - run.startedAt;
  return {
    event,
    text: summaryText(event, name, run, error),
    door: { id: door.id, title: door.title, kind: door.kind },
    project: project ? { id: project.id, title: project.title } : null,
    run: {
      id: run.id,
      status: RUN_STATUS_OF[event],
      attempt: run.attempt,
      attempts: run.attempts,
      startedAt: isoTime(run.startedAt)!,
      endedAt: isoTime(run.endedAt),
      durationMs: duration,
    },
    error: event === "error" ? (error ?? null) : null,
    log: run.log.slice(-LOG_LINES_IN_WEBHOOK).map((line) => line.text),
  };
}

/** Sends the event's webhook in the background and logs how it went. */
export function sendWebhook(
  event: WebhookEvent,
  door: RunnableDoor,
  project: Project | undefined,
  runId: string,
  error?: string,
): void {
  const hooks = door.webhooks;
  const address = event === "start" ? hooks?.onStart : event === "complete" ? hooks?.onComplete : hooks?.onError;
  const run = getRun(runId);
  if (!address || !run) return;
  postJson(address, webhookPayload(event, door, project, run, error), hooks?.headers ?? {}).then(
    () => appendLog(runId, `\u2197 ${event} webhook sent`, "info"),
    (failure: unknown) =>
      appendLog(
        runId,
        `\u2197 ${event} webhook failed: ${failure instanceof Error ? failure.message : String(failure)}`,
        "err",
      ),
  );
}

/** POSTs compact JSON; fails with "HTTP {status}" on anything but 2xx. */
export async function postJson(address: string, payload: unknown, headers: Record<string, string>): Promise<void> {
  const all = { "Content-Type": "application/json", ...headers };
  const body = JSON.stringify(payload);
  if (isDesktop) return httpPost(address, all, body);
  const response = await fetch(address, { method: "POST", headers: all, body });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
}
