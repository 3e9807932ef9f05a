// Project opener runs: the steps of a launch door in order, in one run that
// stops at the first failing step; background shell steps may outlive the
// steps and keep the run going until their processes end.
import { editorApp } from "../apps/editorApps";
import { openAppScript } from "../apps/openApp";
import { expandTilde, openTarget, platform, requireDesktop } from "../host";
import type { LaunchDoor, LaunchStep, Project } from "../doors/model";
import { buildRunEnv } from "./fileRuns";
import {
  appendLog,
  backgroundRuns,
  checkBackgroundDone,
  finishRun,
  isRunActive,
  updateRun,
  updateStep,
  type RunOrigin,
  type RunStep,
} from "./registry";
import { createRun, killProcesses, runAttempts, sendWebhook, startProcess, type AttemptResult } from "./runs";
import { runService } from "./service";

export function stepLabel(step: LaunchStep): string {
  switch (step.kind) {
    case "app": {
      const label = editorApp(step.app)?.label ?? String(step.app);
      return step.path ? `${label} \u00B7 ${step.path}` : label;
    }
    case "url":
      return `open ${step.url}`;
    default:
      return step.cmd;
  }
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// A failure of one step, with the message that goes to the log.
class StepFailure extends Error {}

export async function runOpener(door: LaunchDoor, project: Project | undefined, origin?: RunOrigin): Promise<void> {
  requireDesktop("Project openers");
  const steps: LaunchStep[] = Array.isArray(door.steps) ? door.steps : [];
  const makeSteps = (): RunStep[] => steps.map((step) => ({ label: stepLabel(step), status: "wait" }));
  const folder = project?.path || "no project folder";
  const subtitle = `${steps.length} step${steps.length === 1 ? "" : "s"} \u00B7 ${folder}`;
  const run = createRun(door, subtitle, makeSteps(), origin);
  let env: Record<string, string>;
  try {
    env = await buildRunEnv(door, project, run.id);
  } catch (error) {
    // Without its environment no step can run: the run ends here, and the
    // caller shows the reason too.
    appendLog(run.id, message(error), "err");
    finishRun(run.id, "failed", message(error));
    throw error;
  }
  const cwd = project?.path || undefined;

  // The step's end, unless a stop came first: a stopped step stays "skip".
  function endStep(index: number, status: "done" | "bg"): "stopped" | void {
    if (!isRunActive(run.id)) return "stopped";
    updateStep(run.id, index, { status });
  }

  // The attempt under way; over once it fails: its services no longer restart.
  let attemptState = { over: false };

  // A service that fails after it was up ends the run, whatever step the attempt is on.
  function failLate(index: number, step: LaunchStep, text: string): void {
    if (!isRunActive(run.id)) return;
    attemptState.over = true;
    updateStep(run.id, index, { status: "fail" });
    appendLog(run.id, `\u2717 ${text}`, "err");
    // Ended first, so that no later step starts anything meanwhile.
    const reason = `${stepLabel(step)}: ${text}`;
    finishRun(run.id, "failed", reason);
    void killProcesses(run.id);
    sendWebhook("error", door, project, run.id, reason);
  }

  async function runStep(step: LaunchStep, index: number): Promise<"stopped" | void> {
    switch (step.kind) {
      case "url": {
        appendLog(run.id, `$ open ${step.url}`, "cmd");
        await openTarget(step.url);
        return endStep(index, "done");
      }
      case "app": {
        const app = editorApp(step.app);
        const folder = step.path || project?.path;
        if (!folder) throw new StepFailure("Set the project folder first, or give this step a path");
        if (!app) throw new StepFailure(`Unknown app ${String(step.app)}`);
        appendLog(run.id, `$ open -a "${app.appName}" ${folder}`, "cmd");
        const started = await startProcess(run.id, openAppScript(platform), undefined, {
          ...env,
          DOOR_APP: app.appName,
          DOOR_PATH: await expandTilde(folder),
        });
        const code = await started.exited;
        if (code !== 0) throw new StepFailure(`Could not open ${app.label} (exit ${code ?? "signal"})`);
        return endStep(index, "done");
      }
      case "shell": {
        appendLog(run.id, `$ ${step.cmd}`, "cmd");
        if (!step.background) {
          const started = await startProcess(run.id, step.cmd, cwd, env, undefined, index);
          const code = await started.exited;
          if (!isRunActive(run.id)) return "stopped";
          if (code !== 0) throw new StepFailure(`exit ${code ?? "signal"}`);
          return endStep(index, "done");
        }
        const session = attemptState;
        const up = await runService(step, {
          runId: run.id,
          index,
          label: stepLabel(step),
          cwd,
          env,
          alive: () => isRunActive(run.id) && !session.over,
          fail: (text) => failLate(index, step, text),
        });
        if (up === "stopped") return "stopped";
        return endStep(index, "bg");
      }
      default:
        throw new StepFailure(`Unknown step kind ${String((step as { kind?: unknown }).kind)}`);
    }
  }

  async function attempt(): Promise<AttemptResult> {
    const session: { over: boolean } = { over: false };
    attemptState = session;
    const result = await walkSteps();
    if (result.outcome !== "ok") session.over = true;
    return result;
  }

  async function walkSteps(): Promise<AttemptResult> {
    for (const [index, step] of steps.entries()) {
      if (!isRunActive(run.id)) return { outcome: "stopped" };
      updateStep(run.id, index, { status: "run", startedAt: Date.now() });
      try {
        if ((await runStep(step, index)) === "stopped") return { outcome: "stopped" };
      } catch (error) {
        if (!isRunActive(run.id)) return { outcome: "stopped" };
        const text = message(error);
        updateStep(run.id, index, { status: "fail" });
        appendLog(run.id, `\u2717 ${text}`, "err");
        updateRun(run.id, (current) => ({
          ...current,
          steps: current.steps.map((s) => (s.status === "wait" ? { ...s, status: "skip" } : s)),
        }));
        return { outcome: "failed", error: `${stepLabel(step)}: ${text}` };
      }
    }
    return { outcome: "ok" };
  }

  await runAttempts(door, project, run, makeSteps, attempt, () => {
    backgroundRuns.add(run.id);
    checkBackgroundDone(run.id);
  });
}
