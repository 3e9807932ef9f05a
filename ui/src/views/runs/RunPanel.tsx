// The column where runs are watched: a bar with the way to the project's
// runs, to all their output in one log and to the door's earlier runs (a list
// that opens over the panel), the button that gives the panel the whole area
// under the header and, in the drawer, the one that closes it; the shown
// run's head, steps (with a step's question about a port in use) and log,
// which takes the height that is left, with its tools in one row; and the
// buttons to stop the shown run, to run its door again and to clear finished
// runs. It always shows the registry's selected run, or the first run when
// none is selected, unless "All output" was chosen since. The frame's keys
// search the shown run (Control+F) and restart it (Control+R).
import { Maximize2, Minimize2, RotateCw, Square, Trash2, X } from "lucide-react";
import { Fragment, memo, useEffect, useMemo, useRef, type ReactNode } from "react";
import { useStore } from "../../state/useStore";
import { doorStore } from "../../doors/store";
import { projectRuns } from "../../run/combinedLog";
import { clearFinishedRuns, runSelections, shownRun, type Run } from "../../run/registry";
import { restartRun, restartTarget } from "../../run/restart";
import { stopRun } from "../../run/runs";
import { sameButLog, usePanelRuns } from "../../run/useRuns";
import { logSearchOpened, runPanel, showAllOutput, toggleExpanded } from "../../state/runPanel";
import { reportError } from "../../state/toasts";
import { useRoute } from "../../state/useRoute";
import { modKeyHint } from "../common/keyHint";
import { currentProject, readLastProject } from "../shell/currentProject";
import { BusyPortPrompt } from "./BusyPortPrompt";
import { CombinedLog } from "./CombinedLog";
import { LogActions } from "./LogActions";
import { LogKeptNote } from "./LogKeptNote";
import { RunLog, type RunLogHandle } from "./RunLog";
import { RunLoadLine } from "./RunLoadLine";
import { runHeading } from "./runHeading";
import { RunStatusBadge } from "./RunStatusBadge";
import { RunSwitcher } from "./RunSwitcher";
import { StepRow } from "./StepRow";

export interface RunPanelProps {
  /** The panel is the column, which can take the whole area under the header. */
  expandable?: boolean;
  /** The panel is the drawer, closed with this. */
  onClose?: () => void;
  /** Drawn first inside the panel: the column's width handle. */
  edge?: ReactNode;
}

export function RunPanel({ expandable = false, onClose, edge }: RunPanelProps) {
  // The project whose runs the switcher lists and whose output "All output" shows: the one the page is about.
  const route = useRoute();
  const document = useStore(doorStore, (state) => state.document);
  const project = currentProject(route, document, readLastProject());
  const doorIds = useMemo(
    () => document.doors.filter((door) => door.projectId === project?.id).map((door) => door.id),
    [document, project?.id],
  );
  // All output shows until a run is selected (or started) again.
  const selections = useStore(runSelections);
  const allOutputAt = useStore(runPanel, (state) => state.allOutputAt);
  const allOutput = project !== undefined && allOutputAt === selections;
  // All output draws every run's lines; a single run's view only its own.
  const registry = usePanelRuns(allOutput);
  const { runs } = registry;
  const shown = shownRun(registry);
  const services = projectRuns(runs, doorIds);
  // Whether the shown run's door is still there to run again.
  const restartable = useStore(doorStore, () => shown !== undefined && restartTarget(shown) !== undefined);
  const searchPending = useStore(runPanel, (state) => state.searchPending);
  const log = useRef<RunLogHandle>(null);

  useEffect(() => {
    if (!searchPending) return;
    log.current?.openSearch();
    logSearchOpened();
  }, [searchPending]);

  const bar = (
    <PanelBar expandable={expandable} onClose={onClose}>
      {shown && (
        <RunSwitcher
          services={services}
          shown={allOutput ? undefined : shown}
          onAllOutput={project && (() => showAllOutput(selections))}
        />
      )}
    </PanelBar>
  );
  if (shown && allOutput) {
    return (
      <aside className="run-panel" aria-label="Run output" tabIndex={-1}>
        {edge}
        {bar}
        <header className="run-head">
          <h2 className="eyebrow">All output</h2>
          <p className="display run-title">{project.title}</p>
        </header>
        <CombinedLog key={project.id} ref={log} projectId={project.id} doorIds={doorIds} runs={runs} />
        <div className="run-actions">
          <ClearButton runs={runs} />
        </div>
      </aside>
    );
  }
  if (!shown) {
    return (
      <aside className="run-panel" aria-label="Run output">
        {edge}
        {(expandable || onClose) && bar}
        <div className="run-panel-empty">
          <h2 className="eyebrow">Runs</h2>
          <p>Click a project opener or a script and its steps and output show up here.</p>
        </div>
      </aside>
    );
  }

  const running = shown.status === "running";
  const restart = () => restartRun(shown.id).catch(reportError);
  return (
    <aside className="run-panel" aria-label="Run output" tabIndex={-1}>
      {edge}
      {bar}
      <RunHead run={shown} heading={runHeading(shown, runs)} />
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
      <RunLog
        ref={log}
        run={shown}
        actions={<LogActions runId={shown.id} title={shown.title} startedAt={shown.startedAt} />}
      />
      <LogKeptNote runId={shown.id} />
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
        <ClearButton runs={runs} />
      </div>
    </aside>
  );
}

function ClearButton({ runs }: { runs: readonly Run[] }) {
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm"
      disabled={runs.every((run) => run.status === "running")}
      onClick={clearFinishedRuns}
    >
      <Trash2 aria-hidden="true" />
      Clear
    </button>
  );
}

// The panel's top row: what `children` hold at the left, then Expand (or
// Collapse) for the column and the close button of the drawer.
function PanelBar({ expandable, onClose, children }: Omit<RunPanelProps, "edge"> & { children: ReactNode }) {
  const expanded = useStore(runPanel, (state) => state.expanded);
  const expandLabel = expanded ? "Collapse" : "Expand";
  return (
    <div className="run-panel-bar">
      {children}
      <span className="run-panel-bar-space" />
      {expandable && (
        <button
          type="button"
          className="icon-btn run-panel-bar-button"
          aria-label={expandLabel}
          title={`${expandLabel} (${modKeyHint("Shift J")})`}
          onClick={toggleExpanded}
        >
          {expanded ? <Minimize2 size={15} aria-hidden="true" /> : <Maximize2 size={15} aria-hidden="true" />}
        </button>
      )}
      {onClose && (
        <button
          type="button"
          className="icon-btn run-panel-bar-button"
          aria-label="Close run output"
          title={`Close run output (${modKeyHint("J")})`}
          onClick={onClose}
        >
          <X size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

// The head shows nothing of the log: a run that only gained lines keeps the head drawn before.
const RunHead = memo(
  function RunHead({ run, heading }: { run: Run; heading: string }) {
    const attempt = run.attempts > 1 ? ` \u00b7 attempt ${run.attempt}/${run.attempts}` : "";
    return (
      <header className="run-head">
        <div className="run-head-top">
          <h2 className="eyebrow">
            {heading}
            {attempt}
          </h2>
          <RunStatusBadge status={run.status} />
        </div>
        <p className="display run-title">{run.title}</p>
        <p className="run-subtitle" title={run.subtitle}>
          {run.subtitle}
        </p>
        {run.origin && (
          <p className="run-origin">{run.origin === "cli" ? "started from the command line" : "started by an agent"}</p>
        )}
        {run.status === "running" && <RunLoadLine runId={run.id} />}
      </header>
    );
  },
  (before, after) => before.heading === after.heading && sameButLog(before.run, after.run),
);
