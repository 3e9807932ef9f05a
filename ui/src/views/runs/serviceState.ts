// What a row of the services overview says of a run: the step it is about
// (in a run of several steps) and its state in a few words, with the texts
// the step rows and the restart rule already use.
import type { Door } from "../../doors/model";
import type { Run, RunStep } from "../../run/registry";

/** The step that says most about the run: one that needs the person, waits, restarts, failed or runs; else the last service up. */
export function serviceStep(run: Run): { index: number; step: RunStep } | undefined {
  const { steps } = run;
  const find = (wanted: (step: RunStep) => boolean) => {
    const index = steps.findIndex(wanted);
    return index < 0 ? undefined : { index, step: steps[index]! };
  };
  const lastUp = steps.findLastIndex((step) => step.status === "bg");
  return (
    find((step) => step.busyPort !== undefined) ??
    find((step) => step.restartAt !== undefined || step.gaveUp === true) ??
    find((step) => step.status === "run" || step.status === "fail") ??
    (lastUp < 0 ? undefined : { index: lastUp, step: steps[lastUp]! })
  );
}

/** The door's title, and the step's label in a run of several steps. */
export function serviceName(run: Run): string {
  const step = run.steps.length > 1 ? serviceStep(run)?.step : undefined;
  return step ? `${run.title} \u00b7 ${step.label}` : run.title;
}

/**
 * The run's state at `now`: "waiting for localhost:5173", "ready",
 * "restarting in 8 s", "gave up", "failed", "done" and the like.
 */
export function serviceState(run: Run, door: Door | undefined, now: number): string {
  const at = serviceStep(run);
  if (run.status === "failed") return run.steps.some((step) => step.gaveUp) ? "gave up" : "failed";
  if (run.status !== "running") return run.status;
  const step = at?.step;
  if (step?.busyPort) return `port ${step.busyPort.port} in use`;
  if (step?.restartAt !== undefined) {
    const seconds = Math.ceil((step.restartAt - now) / 1000);
    if (seconds > 0) return `restarting in ${seconds} s`;
  }
  if (step?.status === "run") {
    if (step.note) return step.note;
    const planned = door?.kind === "launch" ? door.steps[at!.index] : undefined;
    if (planned?.kind === "shell" && planned.background && planned.waitPort !== undefined) {
      return `waiting for localhost:${planned.waitPort}`;
    }
    return "running";
  }
  return step?.status === "bg" ? "ready" : "running";
}
