// A background shell step of a project opener: its process started in the
// project folder (once the port it waits for is free, or the person chose to
// go on), awaited until its port opens, its address answers or a line of its
// output matches its pattern, and started again by its restart rule when it
// ends, the waits applying again.
import { parse } from "@ansi-tools/parser";
import type { ShellStep } from "../doors/model";
import { formatDuration, patternProblem } from "../doors/formats";
import { invoke, waitForUrl } from "../host";
import { clearBusyPort, waitedPort } from "./busyPort";
import { appendLog, holdRun, updateStep } from "./registry";
import { MAX_RESTARTS, RestartHistory, restartRuleOf, wantsRestart } from "./restarts";
import { startProcess, waitWhileRunning, type StartedProcess } from "./runs";

export const PORT_WAIT_MS = 180_000;

export interface ServiceContext {
  runId: string;
  /** The step's place in the run. */
  index: number;
  label: string;
  cwd: string | undefined;
  env: Record<string, string>;
  /** False once the run is over or the attempt that started the service has failed. */
  alive(): boolean;
  /** Ends the run as failed when the service fails after it was first ready. */
  fail(message: string): void;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// What a step waits for before it counts as up: the texts and the wait itself.
interface Readiness {
  waiting: string;
  note?: string;
  /** Begins the wait for one process of the step, before the process starts. */
  begin(): Waiting;
  exited: string;
  timeout: string;
}

interface Waiting {
  /** Fed each output line of the process. */
  onLine?: (line: string) => void;
  /** The ready line once the wait answered, or null when time ran out. */
  wait(): Promise<string | null>;
  /** Drops what the wait still holds (its timer). */
  end?(): void;
}

// Escape sequences and control characters other than tab.
const CONTROLS = /[\x00-\x08\x0a-\x1f\x7f-\x9f]/g;

/** The text of an output line without its escape sequences. */
export function plainLine(line: string): string {
  return parse(line)
    .filter((code) => code.type === "TEXT")
    .map((code) => code.raw)
    .join("")
    .replace(CONTROLS, "");
}

function lineReadiness(source: string): Readiness {
  const problem = patternProblem(source);
  if (problem) throw new Error(problem);
  const pattern = new RegExp(source);
  const shown = `/${source}/`;
  return {
    waiting: `\u2026 waiting for a line matching ${shown}`,
    note: `waiting for a line matching ${shown}`,
    begin() {
      let matched!: (line: string | null) => void;
      const answer = new Promise<string | null>((settle) => (matched = settle));
      const timer = setTimeout(() => matched(null), PORT_WAIT_MS);
      return {
        onLine(line) {
          const text = plainLine(line);
          if (pattern.test(text)) matched(`\u2713 ready: ${text.trim()}`);
        },
        wait: () => answer,
        end: () => clearTimeout(timer),
      };
    },
    exited: `stopped before a line matched ${shown}`,
    timeout: `no line matched ${shown} within ${PORT_WAIT_MS / 1000} s`,
  };
}

function readinessOf(step: ShellStep): Readiness | undefined {
  if (typeof step.waitLine === "string") return lineReadiness(step.waitLine);
  if (typeof step.waitUrl === "string") {
    const url = step.waitUrl.trim();
    let parsed: URL | undefined;
    try {
      parsed = new URL(url);
    } catch {
      parsed = undefined;
    }
    if (!parsed || (parsed.protocol !== "http:" && parsed.protocol !== "https:")) {
      throw new Error(`Not an http(s) address: ${url}`);
    }
    const shown = url.replace(/^https?:\/\//i, "");
    return {
      waiting: `\u2026 waiting for ${shown}`,
      note: `waiting for ${shown} \u2026`,
      begin: () => ({
        async wait() {
          const start = Date.now();
          const status = await waitForUrl(url, PORT_WAIT_MS);
          if (status === null) return null;
          return `\u2713 ${shown} answered ${status} in ${((Date.now() - start) / 1000).toFixed(1)} s`;
        },
      }),
      exited: `stopped before ${shown} answered`,
      timeout: `${shown} did not answer in time`,
    };
  }
  if (step.waitPort !== undefined) {
    const port = step.waitPort;
    return {
      waiting: `\u2026 waiting for localhost:${port}`,
      begin: () => ({
        async wait() {
          const open = await invoke("wait_for_port", { port, timeoutMs: PORT_WAIT_MS });
          return open ? `\u2713 localhost:${port} is up` : null;
        },
      }),
      exited: `stopped before localhost:${port} opened`,
      timeout: `localhost:${port} did not open in time`,
    };
  }
  return undefined;
}

/**
 * Starts the step's service and resolves once it is up (at once without a
 * wait), or with "stopped"; throws with the step's failure message. A service
 * with a restart rule is then watched until the run or attempt is over.
 */
export async function runService(step: ShellStep, ctx: ServiceContext): Promise<"stopped" | void> {
  const readiness = readinessOf(step);
  const rule = restartRuleOf(step);
  const history = new RestartHistory();
  const port = readiness ? waitedPort(step) : undefined;
  // Holders of the port the person chose to go on with.
  const accepted = new Set<number | null>();
  const release = rule === "never" ? () => undefined : holdRun(ctx.runId);

  // The pause before a restart; throws when the service keeps crashing.
  async function pause(code: number | null, upSince: number): Promise<"stopped" | void> {
    const delay = history.nextPause(Date.now(), upSince);
    if (delay === null) {
      updateStep(ctx.runId, ctx.index, { gaveUp: true });
      throw new Error(`${ctx.label} kept crashing: gave up after ${MAX_RESTARTS} restarts`);
    }
    const how = code === null ? "by a signal" : `with exit ${code}`;
    appendLog(ctx.runId, `\u21BB ${ctx.label} ended ${how}: restarting in ${formatDuration(delay)}`, "info");
    updateStep(ctx.runId, ctx.index, { status: "run", restartAt: Date.now() + delay });
    if (!(await waitWhileRunning(ctx.runId, delay)) || !ctx.alive()) return "stopped";
    history.record(Date.now());
    updateStep(ctx.runId, ctx.index, { restarts: history.count, restartAt: undefined });
  }

  // Starts the process until one is up, restarting those that end before.
  async function bringUp(): Promise<{ process: StartedProcess; upSince: number } | "stopped"> {
    for (;;) {
      if (port !== undefined && (await clearBusyPort(port, ctx, accepted)) === "stopped") return "stopped";
      const upSince = Date.now();
      const waiting = readiness?.begin();
      let process: StartedProcess;
      try {
        process = await startProcess(ctx.runId, step.cmd, ctx.cwd, ctx.env, waiting?.onLine, ctx.index);
      } catch (error) {
        waiting?.end?.();
        throw error;
      }
      if (!readiness || !waiting) return { process, upSince };
      appendLog(ctx.runId, readiness.waiting, "info");
      if (readiness.note) updateStep(ctx.runId, ctx.index, { note: readiness.note });
      const outcome = await Promise.race([waiting.wait(), process.exited.then((code) => ({ code }))]).finally(() => {
        waiting.end?.();
        updateStep(ctx.runId, ctx.index, { note: undefined });
      });
      if (!ctx.alive()) return "stopped";
      if (outcome === null) throw new Error(readiness.timeout);
      if (typeof outcome === "string") {
        appendLog(ctx.runId, outcome, "ok");
        return { process, upSince };
      }
      if (!wantsRestart(rule, outcome.code)) throw new Error(readiness.exited);
      if ((await pause(outcome.code, upSince)) === "stopped") return "stopped";
    }
  }

  // Watches a service that is up, for as long as the run and attempt go on.
  async function watch(up: { process: StartedProcess; upSince: number }): Promise<void> {
    for (;;) {
      const code = await up.process.exited;
      if (!ctx.alive() || !wantsRestart(rule, code)) return;
      if ((await pause(code, up.upSince)) === "stopped") return;
      const next = await bringUp();
      if (next === "stopped") return;
      updateStep(ctx.runId, ctx.index, { status: "bg" });
      up = next;
    }
  }

  let up: Awaited<ReturnType<typeof bringUp>>;
  try {
    up = await bringUp();
  } catch (error) {
    release();
    throw error;
  }
  if (up === "stopped" || rule === "never") {
    release();
    return up === "stopped" ? "stopped" : undefined;
  }
  void watch(up)
    .catch((error: unknown) => {
      if (ctx.alive()) ctx.fail(message(error));
    })
    .finally(release);
}
