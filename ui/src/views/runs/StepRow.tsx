// One step of a run: its status box, its label and, at the right, how often
// its service restarted and its duration or what it is doing.
import { memo } from "react";
import { formatDuration } from "../../doors/formats";
import type { RunStep, StepStatus } from "../../run/registry";
import { PulseDot } from "../common/PulseDot";

const STATUS_TEXT: Partial<Record<StepStatus, string>> = { run: "\u2026", bg: "running", skip: "skipped" };
const BOX_MARK: Partial<Record<StepStatus, string>> = { done: "\u2713", fail: "!" };

export interface StepRowProps {
  step: RunStep;
}

// Drawn again only for a changed step: a run that gains lines keeps its steps.
export const StepRow = memo(function StepRow({ step }: StepRowProps) {
  const live = step.status === "run" || step.status === "bg";
  const note =
    step.ms !== undefined
      ? formatDuration(step.ms)
      : (step.status === "run" && step.note) || (STATUS_TEXT[step.status] ?? "");
  return (
    <div className="step-row" data-status={step.status}>
      <span className="step-box" aria-hidden="true">
        {live ? <PulseDot className="step-dot" /> : BOX_MARK[step.status]}
      </span>
      <span className="step-label" title={step.label}>
        {step.label}
      </span>
      {step.restarts ? <span className="step-note step-restarts">restarted {step.restarts}×</span> : null}
      <span className="step-note" title={note || undefined}>
        {note}
      </span>
    </div>
  );
});
