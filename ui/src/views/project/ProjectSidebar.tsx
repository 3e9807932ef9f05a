// The list of all projects beside the page, with the way to a new project and to the flow builder.
import { Plus, Workflow } from "lucide-react";
import { memo, useEffect, useState } from "react";
import type { Door, Project } from "../../doors/model";
import { isDesktop, type GitState } from "../../host";
import { changedText, gitStates } from "../../doors/gitState";
import { doorStore } from "../../doors/store";
import { failedDoorIds, runHistory } from "../../run/history";
import { openProjectDialog } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { useStore } from "../../state/useStore";
import { ScrollRootContext } from "../common/scrollRoot";
import { WindowedRows } from "../common/WindowedRows";
import { ProjectBadge } from "./ProjectBadge";

export interface ProjectSidebarProps {
  /** The project marked as the current page; none marks nothing. */
  highlightedId: string | undefined;
}

function doorCounts(doors: readonly Door[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const door of doors) counts.set(door.projectId, (counts.get(door.projectId) ?? 0) + 1);
  return counts;
}

// The projects that hold a door whose last run failed, as one text that stays
// the same while they do (so the sidebar redraws only when they change).
function failedProjectsKey(doors: readonly Door[], failed: ReadonlySet<string>): string {
  const ids = new Set<string>();
  for (const door of doors) if (failed.has(door.id)) ids.add(String(door.projectId));
  return [...ids].sort().join("\n");
}

// The folders with changes and their counts, as one text that stays the same while they do.
function changedFoldersKey(states: ReadonlyMap<string, GitState>): string {
  const rows: string[] = [];
  for (const [folder, state] of states) {
    const changed = changedText(state);
    if (changed) rows.push(`${folder}\0${changed}`);
  }
  return rows.sort().join("\n");
}

interface ProjectRowProps {
  project: Project;
  count: number;
  current: boolean;
  failed: boolean;
  /** "2 changed" when the project's folder has changes git has not committed. */
  changed: string | undefined;
}

// One row; redrawn only when its own project, count or marks change.
const ProjectRow = memo(function ProjectRow({ project, count, current, failed, changed }: ProjectRowProps) {
  const title = typeof project.title === "string" ? project.title : "";
  return (
    <button
      type="button"
      className="sidebar-project"
      data-project={String(project.id)}
      aria-current={current ? "page" : undefined}
      onClick={() => navigate({ name: "project", projectId: String(project.id) })}
    >
      <ProjectBadge project={project} active={current} />
      <span className="sidebar-project-title">{title}</span>
      {changed && <span className="sidebar-project-changed" role="img" aria-label={changed} title={changed} />}
      {failed && <span className="sidebar-project-failed" role="img" aria-label="a run failed" title="A run failed" />}
      <span className="sidebar-project-count" aria-label={`${count} door${count === 1 ? "" : "s"}`}>
        {count}
      </span>
    </button>
  );
});

// Every project's folder is read for its git state when the list of folders
// changes and whenever the window takes the focus, one folder at a time.
function useGitSweep(projects: readonly Project[]): void {
  const folders = [
    ...new Set(projects.map((project) => project.path).filter((path) => typeof path === "string" && path)),
  ];
  const key = folders.join("\n");
  useEffect(() => {
    if (!isDesktop || !key) return;
    const list = key.split("\n");
    const sweep = () => void gitStates.refreshAll(list);
    sweep();
    window.addEventListener("focus", sweep);
    return () => window.removeEventListener("focus", sweep);
  }, [key]);
}

const keyOf = ({ key }: { key: string }) => key;

export function ProjectSidebar({ highlightedId }: ProjectSidebarProps) {
  const { projects, doors } = useStore(doorStore, (state) => state.document);
  const counts = doorCounts(doors);
  const failedKey = useStore(runHistory, (history) => failedProjectsKey(doors, failedDoorIds(history)));
  const failed = new Set(failedKey.split("\n"));
  const changedKey = useStore(gitStates, changedFoldersKey);
  useGitSweep(projects);
  const changed = new Map(changedKey ? changedKey.split("\n").map((row) => row.split("\0") as [string, string]) : []);
  // Only the first project with a repeated id is the one that id reaches.
  const marked = highlightedId === undefined ? -1 : projects.findIndex((project) => project.id === highlightedId);
  const [list, setList] = useState<HTMLElement | null>();
  const rows = projects.map((project, index) => ({ project, key: `${index}:${String(project.id)}` }));
  return (
    <nav className="sidebar" aria-label="Projects">
      <div className="sidebar-top">
        <h2 className="eyebrow">Projects</h2>
        <button
          type="button"
          className="icon-btn sidebar-add"
          aria-label="Add project"
          title="Add project"
          onClick={() => openProjectDialog()}
        >
          <Plus size={14} aria-hidden="true" />
        </button>
      </div>
      <div ref={setList} className="sidebar-list">
        <ScrollRootContext value={list}>
          <WindowedRows list items={rows} itemKey={keyOf} rowHeight={44} gap={4} className="sidebar-rows">
            {({ project }, index) => (
              <ProjectRow
                project={project}
                count={counts.get(project.id) ?? 0}
                current={index === marked}
                failed={failed.has(String(project.id))}
                changed={typeof project.path === "string" ? changed.get(project.path) : undefined}
              />
            )}
          </WindowedRows>
        </ScrollRootContext>
      </div>
      <div className="sidebar-bottom">
        <h2 className="eyebrow">Workflows</h2>
        <button type="button" className="sidebar-flow" onClick={() => navigate({ name: "flow" })}>
          <Workflow size={14} aria-hidden="true" />
          Open VEXA/flow builder
        </button>
      </div>
    </nav>
  );
}
