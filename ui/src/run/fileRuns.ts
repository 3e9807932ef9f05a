// Script and flow runs: one file run through the user's login shell in the
// project folder, and the environment every child process of a run gets.
import { expandTilde, invoke, requireDesktop } from "../host";
import { envStore } from "../doors/env";
import { envFilePath, parseDotenv } from "../doors/dotenv";
import { baseName } from "../doors/formats";
import type { Door, FlowDoor, Project, ScriptDoor } from "../doors/model";
import { flowRunnerScript } from "../doors/scriptFiles";
import { appendLog, finishRun, isRunActive, updateStep, type RunOrigin, type RunStep } from "./registry";
import { createRun, runAttempts, startProcess, type AttemptResult } from "./runs";

export interface FileRunSpec {
  label: string;
  command: string;
  script: string;
  env?: Record<string, string>;
  hint?: string;
}

// A .env file is a few lines; a larger one is refused by the host with its reason.
const ENV_FILE_MAX_BYTES = 1 << 20;

export const SUPABASE_HINT =
  "\u2026 no SUPABASE_ANON_KEY for this project: add it under Edit project \u2192 Environment if the flow uses Supabase.";

/**
 * The variables of the project's .env files in order, then the project's
 * variables, then the DOOR_ variables, later names winning. What the files
 * lack or cannot give is told in the run's log, and the run goes on.
 */
export async function buildRunEnv(
  door: Door,
  project: Project | undefined,
  runId: string,
): Promise<Record<string, string>> {
  const env: Record<string, string> = { ...(await envFilesVars(project, runId)), ...envStore.projectEnv(project?.id) };
  env.DOOR_ID = door.id;
  env.DOOR_TITLE = door.title;
  if (project) env.DOOR_PROJECT_ID = project.id;
  if (project?.path) env.DOOR_PROJECT_DIR = await expandTilde(project.path);
  return env;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function envFilesVars(project: Project | undefined, runId: string): Promise<Record<string, string>> {
  const names = Array.isArray(project?.envFiles) ? project.envFiles : [];
  const vars: Record<string, string> = {};
  if (!project?.path) return vars;
  const skip = (text: string) => appendLog(runId, `\u00B7 ${text}, skipped`, "info");
  for (const name of names) {
    const path = typeof name === "string" ? envFilePath(project.path, name) : undefined;
    if (path === undefined) {
      skip(`${String(name)} is outside the project folder`);
      continue;
    }
    let text: string | null;
    try {
      text = await invoke("read_text_file", { path, maxBytes: ENV_FILE_MAX_BYTES });
    } catch (error) {
      skip(`${name} could not be read (${message(error)})`);
      continue;
    }
    if (text === null) {
      skip(`${name} not found`);
      continue;
    }
    const parsed = parseDotenv(text);
    for (const line of parsed.broken) skip(`${name}:${line}: not a KEY=value line`);
    Object.assign(vars, parsed.vars);
  }
  return vars;
}

export async function runFile(
  door: ScriptDoor | FlowDoor,
  project: Project | undefined,
  plan: FileRunSpec,
  origin?: RunOrigin,
): Promise<void> {
  const file = String(door.file ?? "");
  const makeSteps = (): RunStep[] => [{ label: plan.label, status: "run", startedAt: Date.now() }];
  const run = createRun(door, file, makeSteps(), origin);

  async function attempt(): Promise<AttemptResult> {
    appendLog(run.id, `$ ${plan.command} ${file}`, "cmd");
    if (plan.hint) appendLog(run.id, plan.hint, "info");
    let exited: Promise<number | null>;
    try {
      const env = { ...(await buildRunEnv(door, project, run.id)), ...plan.env, DOOR_FILE: await expandTilde(file) };
      ({ exited } = await startProcess(run.id, plan.script, project?.path || undefined, env));
    } catch (error) {
      if (!isRunActive(run.id)) return { outcome: "stopped" };
      const text = message(error);
      updateStep(run.id, 0, { status: "fail" });
      appendLog(run.id, text, "err");
      return { outcome: "failed", error: text };
    }
    const code = await exited;
    const endedAt = Date.now();
    if (!isRunActive(run.id)) return { outcome: "stopped" };
    if (code === 0) {
      updateStep(run.id, 0, { status: "done" }, endedAt);
      appendLog(run.id, "\u2713 exit 0", "ok");
      return { outcome: "ok", endedAt };
    }
    const reason = `exit ${code ?? "signal"}`;
    updateStep(run.id, 0, { status: "fail" }, endedAt);
    appendLog(run.id, `\u2717 ${reason}`, "err");
    return { outcome: "failed", error: reason, endedAt };
  }

  await runAttempts(door, project, run, makeSteps, attempt, (endedAt) => finishRun(run.id, "done", undefined, endedAt));
}

export async function runScript(door: ScriptDoor, project: Project | undefined, origin?: RunOrigin): Promise<void> {
  requireDesktop("Running scripts");
  await runFile(
    door,
    project,
    {
      label: `node ${baseName(String(door.file ?? ""))}`,
      command: "node",
      script: 'exec node "$DOOR_FILE"',
    },
    origin,
  );
}

export async function runFlow(door: FlowDoor, project: Project | undefined, origin?: RunOrigin): Promise<void> {
  requireDesktop("Running flows");
  const key = envStore.projectEnv(project?.id).SUPABASE_ANON_KEY;
  const appData = await invoke("app_data_dir");
  await runFile(
    door,
    project,
    {
      label: `flow ${baseName(String(door.file ?? ""))}`,
      command: "bun || node",
      script: flowRunnerScript,
      env: { DOOR_DEPS: `${appData}/scripts` },
      hint: key ? undefined : SUPABASE_HINT,
    },
    origin,
  );
}
