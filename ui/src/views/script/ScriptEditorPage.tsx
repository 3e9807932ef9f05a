// The page of one script door: its file edited, saved and run, with the
// door's latest run below the text and what the script runs with beside it.
import { Play, Save, Settings2, Square, SquareArrowOutUpRight } from "lucide-react";
import type { KeyboardEvent } from "react";
import { formatDuration, formatRelativeTime } from "../../doors/formats";
import type { DataDocument, ScriptDoor } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { isDesktop } from "../../host";
import { activateDoor } from "../../run/activate";
import { openInApp } from "../../run/openInApp";
import { latestRunOfDoor, runRegistry, type LogLine } from "../../run/registry";
import { stopRun } from "../../run/runs";
import { openDoorDialog } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError, showToast } from "../../state/toasts";
import { useStore } from "../../state/useStore";
import { modKeyHint } from "../common/keyHint";
import { LogView } from "../runs/LogView";
import { RunStatusBadge } from "../runs/RunStatusBadge";
import { CodeArea } from "./CodeArea";
import { ScriptContext } from "./ScriptContext";
import { UnsavedChangesGuard } from "./UnsavedChangesGuard";
import { useScriptFile } from "./useScriptFile";

const NO_LINES: readonly LogLine[] = [];

function scriptDoor(document: DataDocument, doorId: string): ScriptDoor | undefined {
  const door = document.doors.find((candidate) => candidate.id === doorId);
  return door?.kind === "script" && typeof door.file === "string" ? door : undefined;
}

export function ScriptEditorPage({ doorId }: { doorId: string }) {
  const door = useStore(doorStore, (state) => scriptDoor(state.document, doorId));
  const project = useStore(doorStore, (state) =>
    door ? state.document.projects.find((candidate) => candidate.id === door.projectId) : undefined,
  );
  const run = useStore(runRegistry, (registry) => latestRunOfDoor(registry.runs, doorId));
  const file = useScriptFile(door);

  if (!door) {
    return (
      <div className="script-missing">
        <h1 className="eyebrow">Script not found</h1>
        <button type="button" className="btn btn-ghost" onClick={() => navigate({ name: "project" })}>
          Back to projects
        </button>
      </div>
    );
  }
  const found = door;

  async function runScript() {
    if (file.dirty && !(await file.save())) return;
    activateDoor(found, project).catch(reportError);
  }

  function onKeyDown(event: KeyboardEvent) {
    if (!(event.metaKey || event.ctrlKey)) return;
    if (event.key === "s") {
      event.preventDefault();
      void file.save().then((saved) => saved && showToast("Saved", "info"));
    } else if (event.key === "Enter") {
      event.preventDefault();
      void runScript();
    }
  }

  const state = file.missing ? "not saved yet" : file.dirty ? "unsaved changes" : "saved";
  const running = run?.status === "running";

  return (
    <div className="script-page" onKeyDown={onKeyDown}>
      <div className="script-main">
        <header className="script-header">
          <span className="tag">JS</span>
          <div className="script-heading">
            <nav aria-label="Breadcrumb" className="script-crumbs">
              <button
                type="button"
                onClick={() => navigate(project ? { name: "project", projectId: project.id } : { name: "project" })}
              >
                {project?.title ?? "Project"}
              </button>
              <span aria-hidden="true">/</span>
              <span>Automations</span>
            </nav>
            <h1 className="display script-title">{door.title}</h1>
            <p className="script-file" title={door.file}>
              {door.file} · {state}
            </p>
          </div>
          <div className="script-actions">
            <button
              type="button"
              className="icon-btn"
              aria-label="Door settings"
              title="Door settings"
              onClick={() => openDoorDialog({ projectId: door.projectId, door })}
            >
              <Settings2 size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => openInApp("Cursor", found.file).catch(reportError)}
            >
              <SquareArrowOutUpRight aria-hidden="true" />
              Open in Cursor
            </button>
            <button type="button" className="btn btn-ghost" disabled={!file.dirty} onClick={() => void file.save()}>
              <Save aria-hidden="true" />
              Save · {modKeyHint("S")}
            </button>
            {running ? (
              <button type="button" className="btn btn-primary" onClick={() => void stopRun(run.id)}>
                <Square aria-hidden="true" />
                Stop
              </button>
            ) : (
              <button type="button" className="btn btn-primary" onClick={() => void runScript()}>
                <Play aria-hidden="true" />
                Run · {modKeyHint("↵")}
              </button>
            )}
          </div>
        </header>
        <div className="script-editor">
          {!isDesktop ? (
            <p className="script-note">Scripts can be edited and run in the desktop app.</p>
          ) : file.text === null ? (
            <p className="script-note">Loading…</p>
          ) : (
            <CodeArea value={file.text} onChange={file.setText} />
          )}
        </div>
        <section className="script-output" aria-label="Output">
          <div className="script-output-bar">
            <h2 className="eyebrow script-output-heading">Output</h2>
            {run && (
              <>
                <span className="script-output-time">
                  {formatRelativeTime(run.startedAt)}
                  {run.endedAt !== undefined && ` · ${formatDuration(run.endedAt - run.startedAt)}`}
                </span>
                <RunStatusBadge status={run.status} />
              </>
            )}
          </div>
          <LogView lines={run?.log ?? NO_LINES} emptyText="Run the script to see its output." />
        </section>
      </div>
      <ScriptContext project={project} />
      <UnsavedChangesGuard dirty={file.dirty} file={door.file} save={file.save} />
    </div>
  );
}
