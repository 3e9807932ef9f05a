// A step's question about its port, already held by another process: who
// holds it, "Stop it and go on" (for a process of this user, armed by a first
// press and stopped by a second) and "Go on anyway". It stays armed while
// the question stands.
import { useState } from "react";
import { answerBusyPort } from "../../run/busyPort";
import type { BusyPort } from "../../run/registry";

export interface BusyPortPromptProps {
  runId: string;
  index: number;
  busy: BusyPort;
}

export function BusyPortPrompt({ runId, index, busy }: BusyPortPromptProps) {
  const [armed, setArmed] = useState(false);
  const { stoppable } = busy;
  return (
    <div className="busy-port" role="group" aria-label={`Port ${busy.port} in use`}>
      <p>{busy.text}</p>
      <div className="busy-port-actions">
        {stoppable && (
          <button
            type="button"
            className="btn btn-danger btn-sm"
            onClick={() => (armed ? answerBusyPort(runId, index, "stop") : setArmed(true))}
          >
            {armed ? `Click again to stop ${stoppable.name}` : "Stop it and go on"}
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => answerBusyPort(runId, index, "go")}>
          Go on anyway
        </button>
      </div>
    </div>
  );
}
