// The earlier runs of the shown door, from this session and earlier ones:
// when each started, how long it took, its attempts and its result. Choosing
// one shows it with its log read from disk; "Clear history" forgets the door's
// finished runs and removes their logs.
import { formatDuration } from "../../doors/formats";
import { clearHistory, pastRunsOfDoor, runHistory, showPastRun } from "../../run/history";
import { useStore } from "../../state/useStore";
import { reportError } from "../../state/toasts";
import { RelativeTime } from "../common/RelativeTime";
import { RunStatusBadge } from "./RunStatusBadge";

const PAST_RUNS_SHOWN = 20;

export function PastRuns({ doorId, hidden }: { doorId: string; hidden: ReadonlySet<string> }) {
  const history = useStore(runHistory);
  const past = pastRunsOfDoor(history, doorId)
    .filter((run) => !hidden.has(run.id))
    .slice(0, PAST_RUNS_SHOWN);
  if (past.length === 0) return null;
  return (
    <section className="run-history" aria-label="Earlier runs">
      <div className="run-history-head">
        <h3 className="eyebrow">Earlier runs</h3>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => clearHistory(doorId).catch(reportError)}>
          Clear history
        </button>
      </div>
      <ul className="run-others">
        {past.map((run) => (
          <li key={run.id}>
            <button type="button" className="run-other" onClick={() => showPastRun(run.id).catch(reportError)}>
              <span className="run-other-title">
                <RelativeTime time={run.startedAt} />
              </span>
              <span className="run-other-time">
                {run.endedAt === undefined ? "" : formatDuration(run.endedAt - run.startedAt)}
              </span>
              {run.attempts > 1 && (
                <span className="run-other-time">
                  {run.attempt}/{run.attempts}
                </span>
              )}
              <RunStatusBadge status={run.status} />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
