// A run's status as a dot and a short label.
import type { RunStatus } from "../../run/registry";
import { PulseDot } from "../common/PulseDot";

const LABELS: Record<RunStatus, string> = { running: "live", done: "done", failed: "failed", stopped: "stopped" };

export interface RunStatusBadgeProps {
  status: RunStatus;
}

export function RunStatusBadge({ status }: RunStatusBadgeProps) {
  return (
    <span className="run-badge" data-status={status}>
      {status === "running" ? (
        <PulseDot className="run-badge-dot" />
      ) : (
        <span className="run-badge-dot" aria-hidden="true" />
      )}
      {LABELS[status]}
    </span>
  );
}
