// The column where runs are watched: the shown run's head, steps (with a
// step's question about a port in use) and live log (searched with Control+F
// while focus is in the panel), up to five other recent runs (the running
// ones with their ports and load), and the buttons to stop the shown run, to
// run its door again (also Control+R while focus is in the panel) and to
// clear finished runs. It always shows the registry's selected run, or the
// first run when none is selected.
import { RotateCw, Square, Trash2 } from "lucide-react";
import { Fragment, useRef, type KeyboardEvent } from "react";
import { useStore } from "../../state/useStore";
import { doorStore } from "../../doors/store";
import { clearFinishedRuns, selectRun, shownRun, type Run } from "../../run/registry";
import { restartRun, restartTarget } from "../../run/restart";
import { stopRun } from "../../run/runs";
import { useRuns } from "../../run/useRuns";
import { reportError } from "../../state/toasts";
import { modKeyHint } from "../common/keyHint";
import { RelativeTime } from "../common/RelativeTime";
import { BusyPortPrompt } from "./BusyPortPrompt";
import { LogActions } from "./LogActions";
import { LogKeptNote } from "./LogKeptNote";
import { PastRuns } from "./PastRuns";
import { RunLog, type RunLogHandle } from "./RunLog";
import { RunLoadLine } from "./RunLoadLine";
import { runHeading } from "./runHeading";
import { RunStatusBadge } from "./RunStatusBadge";
import { StepRow } from "./StepRow";

const OTHER_RUNS_SHOWN = 5;

export function RunPanel() {
  const registry = useRuns();
  const { runs } = registry;
  const shown = shownRun(registry);
  // Whether the shown run's door is still there to run again.
  const restartable = useStore(doorStore, () => shown !== undefined && restartTarget(shown) !== undefined);
  const log = useRef<RunLogHandle>(null);

  if (!shown) {
    return (
      <aside className="run-panel" aria-label="Run output">
        <div className="run-panel-empty">
          <h2 className="eyebrow">Runs</h2>
          <p>Click a project opener or a script and its steps and output show up here.</p>
        </div>
      </aside>
    );
  }

  const others = runs.filter((run) => run !== shown).slice(0, OTHER_RUNS_SHOWN);
  const running = shown.status === "running";
  const restart = () => restartRun(shown.id).catch(reportError);
  const onKeyDown = (event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === "f") {
      event.preventDefault();
      log.current?.openSearch();
    } else if (key === "r" && restartable) {
      event.preventDefault();
      void restart();
    }
  };
  return (
    <aside className="run-panel" aria-label="Run output" tabIndex={-1} onKeyDown={onKeyDown}>
      <RunHead run={shown} runs={runs} />
      {shown.steps.length > 0 && (
        <div className="run-steps">
          {shown.steps.map((step, index) => (
            <Fragment key={index}>
              <StepRow step={step} />
              {running && step.busyPort && (
                <BusyPortPrompt
                  key={step.busyPort.stoppable?.pid ?? -1}
                  runId={shown.id}
                  index={index}
                  busy={step.busyPort}
                />
              )}
            </Fragment>
          ))}
        </div>
      )}
      <RunLog ref={log} run={shown} />
      <LogKeptNote runId={shown.id} />
      <LogActions runId={shown.id} title={shown.title} startedAt={shown.startedAt} />
      {others.length > 0 && (
        <ul className="run-others">
          {others.map((run) => (
            <li key={run.id}>
              <button type="button" className="run-other" onClick={() => selectRun(run.id)}>
                <span className="run-other-title">{run.title}</span>
                <RunStatusBadge status={run.status} />
                <span className="run-other-time">
                  <RelativeTime time={run.startedAt} />
                </span>
              </button>
              {run.status === "running" && <RunLoadLine runId={run.id} ofRow={run.title} />}
            </li>
          ))}
        </ul>
      )}
      <PastRuns doorId={shown.doorId} hidden={new Set(runs.map((run) => run.id))} />
      <div className="run-actions">
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          disabled={!running}
          onClick={() => void stopRun(shown.id)}
        >
          <Square aria-hidden="true" />
          Stop
        </button>
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          disabled={!restartable}
          title={`Stop what still runs and run it again (${modKeyHint("R")})`}
          onClick={() => void restart()}
        >
          <RotateCw aria-hidden="true" />
          Restart
        </button>
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          disabled={runs.every((run) => run.status === "running")}
          onClick={clearFinishedRuns}
        >
          <Trash2 aria-hidden="true" />
          Clear
        </button>
      </div>
    </aside>
  );
}

function RunHead({ run, runs }: { run: Run; runs: readonly Run[] }) {
  const attempt = run.attempts > 1 ? ` \u00b7 attempt ${run.attempt}/${run.attempts}` : "";
  return (
    <header className="run-head">
      <div className="run-head-top">
        <h2 className="eyebrow">
          {runHeading(run, runs)}
          {attempt}
        </h2>
        <RunStatusBadge status={run.status} />
      </div>
      <p className="display run-title">{run.title}</p>
      <p className="run-subtitle" title={run.subtitle}>
        {run.subtitle}
      </p>
      {run.status === "running" && <RunLoadLine runId={run.id} />}
    </header>
  );
}
