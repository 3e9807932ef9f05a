// A project's runs at a glance, one row each: the door (and step), its state
// (and, once over, when it started), how often its service restarted, its
// ports, CPU and memory while it runs, and its last line. A click on a row
// shows that run.
import { doorStore } from "../../doors/store";
import { selectRun, type Run } from "../../run/registry";
import { secondClock } from "../../state/clock";
import { useStore } from "../../state/useStore";
import { RelativeTime } from "../common/RelativeTime";
import { drawnText } from "./logSearch";
import { RunLoadLine } from "./RunLoadLine";
import { serviceName, serviceState } from "./serviceState";

export interface ServicesOverviewProps {
  runs: readonly Run[];
  /** The run the panel shows, marked as such. */
  shownId?: string;
}

export function ServicesOverview({ runs, shownId }: ServicesOverviewProps) {
  return (
    <ul className="run-others services" aria-label="Services">
      {runs.map((run) => (
        <ServiceRow key={run.id} run={run} shown={run.id === shownId} />
      ))}
    </ul>
  );
}

function ServiceRow({ run, shown }: { run: Run; shown: boolean }) {
  const door = useStore(doorStore, (state) => state.document.doors.find((d) => d.id === run.doorId));
  const counting = run.status === "running" && run.steps.some((step) => step.restartAt !== undefined);
  // The countdown of a restart reads the second clock; other states need no clock.
  const state = useStore(counting ? secondClock : NO_CLOCK, (now) => serviceState(run, door, now));
  const name = serviceName(run);
  const restarts = run.steps.reduce((sum, step) => sum + (step.restarts ?? 0), 0);
  const last = run.log.at(-1);
  return (
    <li>
      <button
        type="button"
        className="run-other service-row"
        aria-current={shown || undefined}
        data-status={run.status}
        onClick={() => selectRun(run.id)}
      >
        <span className="run-other-title" title={name}>
          {name}
        </span>
        {restarts > 0 && <span className="run-other-time">restarted {restarts}×</span>}
        <span className="service-state">{state}</span>
        {run.status !== "running" && (
          <span className="run-other-time">
            <RelativeTime time={run.startedAt} />
          </span>
        )}
      </button>
      {run.status === "running" && <RunLoadLine runId={run.id} ofRow={name} />}
      {last && (
        <p className="service-last" data-kind={last.kind}>
          {drawnText(last.text)}
        </p>
      )}
    </li>
  );
}

const NO_CLOCK = { getState: Date.now, subscribe: () => () => undefined };
