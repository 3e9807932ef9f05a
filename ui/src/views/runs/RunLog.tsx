// The shown run's log in the run panel, with its tools: whether each line
// shows the time it arrived.
import { Clock } from "lucide-react";
import type { Run } from "../../run/registry";
import { logTimes, setLogTimes } from "../../state/logTimes";
import { useStore } from "../../state/useStore";
import { LogView } from "./LogView";

export function RunLog({ run }: { run: Run }) {
  const times = useStore(logTimes);
  return (
    <div className="run-log">
      <div className="run-log-tools">
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          aria-pressed={times}
          title="Show when each line arrived"
          onClick={() => setLogTimes(!times)}
        >
          <Clock aria-hidden="true" />
          Times
        </button>
      </div>
      <LogView lines={run.log} />
    </div>
  );
}
