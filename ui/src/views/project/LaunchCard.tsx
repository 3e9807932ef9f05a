// A project opener: the play tile, the title and its steps, the marks and the last run.
import { Fragment } from "react";
import { isKnownStep, type LaunchDoor, type Project } from "../../doors/model";
import { stepLabel } from "../../run/opener";
import { titleText } from "./cardText";
import { DoorCardShell } from "./DoorCardShell";
import { LastRunText } from "./LastRunText";
import { RetryWebhookMarks } from "./RetryWebhookMarks";

function PlayIcon() {
  return (
    <svg
      width="22"
      height="22"
      viewBox="0 0 24 24"
      fill="currentColor"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <polygon points="6 3 20 12 6 21 6 3" />
    </svg>
  );
}

export function LaunchCard({ door, project }: { door: LaunchDoor; project: Project }) {
  const steps = Array.isArray(door.steps) ? door.steps : [];
  return (
    <DoorCardShell door={door} project={project} className="launch-card">
      <span className="launch-tile">
        <PlayIcon />
      </span>
      <span className="launch-body">
        <span className="display launch-title">{titleText(door)}</span>
        <span className="launch-steps">
          {steps.length === 0 ? (
            <span className="launch-no-steps">No steps yet</span>
          ) : (
            steps.map((step, index) => (
              <Fragment key={index}>
                {index > 0 && (
                  <span className="launch-arrow" aria-hidden="true">
                    →
                  </span>
                )}
                <span className="chip launch-step">{isKnownStep(step) ? stepLabel(step) : "?"}</span>
              </Fragment>
            ))
          )}
        </span>
      </span>
      <span className="launch-side">
        <RetryWebhookMarks door={door} />
        <LastRunText door={door} />
      </span>
    </DoorCardShell>
  );
}
