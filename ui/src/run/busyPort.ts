// Before a service that waits for a port starts: whether something already
// listens there, who it is, and the person's answer. The run waits for that
// answer; "stop" has the host stop the holder (which the host checks again)
// and asks again should the port still be taken.
import type { ShellStep } from "../doors/model";
import { formatRelativeTime } from "../doors/formats";
import { invoke, type PortOwner } from "../host";
import { appendLog, getRun, procRuns, runRegistry, updateStep, type BusyPort } from "./registry";

export type BusyPortChoice = "stop" | "go";

const LOOPBACK = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

const isPort = (port: unknown): port is number =>
  typeof port === "number" && Number.isInteger(port) && port >= 1 && port <= 65535;

/** The port on this machine that the step waits for, if it waits for one. */
export function waitedPort(step: ShellStep): number | undefined {
  if (typeof step.waitUrl === "string") {
    let url: URL;
    try {
      url = new URL(step.waitUrl.trim());
    } catch {
      return undefined;
    }
    if (!LOOPBACK.test(url.hostname)) return undefined;
    const port = url.port ? Number(url.port) : url.protocol === "https:" ? 443 : 80;
    return isPort(port) ? port : undefined;
  }
  return isPort(step.waitPort) ? step.waitPort : undefined;
}

/** What the step says about the holder of its port. */
export function describeBusyPort(port: number, owner: PortOwner, now = Date.now()): BusyPort {
  if (owner.pid === null) {
    const who = owner.sameUser ? "a process this app cannot see" : "another user's process";
    return { port, text: `Port ${port} is in use by ${who}` };
  }
  const name = owner.name || "a process";
  const started = owner.startedAtMs ? `, started ${formatRelativeTime(owner.startedAtMs, now)}` : "";
  const runId = owner.procId === null ? undefined : procRuns.get(owner.procId);
  const run = runId === undefined ? undefined : getRun(runId);
  const ours = run ? ` \u2014 the run \u201C${run.title}\u201D of this app` : "";
  return {
    port,
    text: `Port ${port} is in use by ${name} (pid ${owner.pid})${started}${ours}`,
    ...(owner.sameUser ? { stoppable: { pid: owner.pid, name } } : {}),
  };
}

// The steps waiting for an answer, by run and step.
const waiting = new Map<string, (choice: BusyPortChoice) => void>();
const keyOf = (runId: string, index: number) => `${runId}/${index}`;

/** The person's answer to the step's question; ignored when the step asks nothing. */
export function answerBusyPort(runId: string, index: number, choice: BusyPortChoice): void {
  waiting.get(keyOf(runId, index))?.(choice);
}

// The answer, or "stopped" as soon as the run or attempt is over.
function answer(runId: string, index: number, alive: () => boolean): Promise<BusyPortChoice | "stopped"> {
  return new Promise((resolve) => {
    const key = keyOf(runId, index);
    const finish = (outcome: BusyPortChoice | "stopped") => {
      unsubscribe();
      waiting.delete(key);
      resolve(outcome);
    };
    const unsubscribe = runRegistry.subscribe(() => {
      if (!alive()) finish("stopped");
    });
    waiting.set(key, finish);
  });
}

export interface BusyPortContext {
  runId: string;
  index: number;
  alive(): boolean;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * Resolves "go" once nothing listens on the port or the person chose to go
 * on anyway, "stopped" when the run or attempt ended first. The holders the
 * person went on with are kept in `accepted` and not asked about again.
 */
export async function clearBusyPort(
  port: number,
  ctx: BusyPortContext,
  accepted: Set<number | null>,
): Promise<"go" | "stopped"> {
  for (;;) {
    const owner = await invoke("port_owner", { port });
    if (!ctx.alive()) return "stopped";
    if (!owner || accepted.has(owner.pid)) return "go";
    const busy = describeBusyPort(port, owner);
    appendLog(ctx.runId, `\u2026 ${busy.text}`, "info");
    updateStep(ctx.runId, ctx.index, { busyPort: busy, note: `port ${port} in use` });
    const choice = await answer(ctx.runId, ctx.index, ctx.alive);
    updateStep(ctx.runId, ctx.index, { busyPort: undefined, note: undefined });
    if (choice === "stopped") return "stopped";
    if (choice === "go" || !busy.stoppable) {
      accepted.add(owner.pid);
      appendLog(ctx.runId, `\u2026 going on with port ${port} in use`, "info");
      return "go";
    }
    const { pid, name } = busy.stoppable;
    try {
      // The start time lets the host refuse another process that took the pid meanwhile.
      const started = owner.startedAtMs === null ? {} : { startedAtMs: owner.startedAtMs };
      await invoke("stop_port_owner", { port, pid, ...started });
      appendLog(ctx.runId, `\u25A0 stopped ${name} (pid ${pid}): port ${port} is free`, "info");
    } catch (error) {
      appendLog(ctx.runId, `\u2717 Could not stop ${name} (pid ${pid}): ${message(error)}`, "err");
    }
    if (!ctx.alive()) return "stopped";
  }
}
