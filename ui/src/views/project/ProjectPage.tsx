// The home screen: one project's header and its doors as cards, grouped by what they do.
import { FolderSearch, GitBranch, Pencil, Plus } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { isDesktop } from "../../host";
import { foundStore } from "../../doors/found/foundStore";
import { changedText, gitStates } from "../../doors/gitState";
import { DOOR_KINDS, type Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { openDoorDialog, openProjectDialog } from "../../state/overlays";
import { useStore } from "../../state/useStore";
import { WindowedRows } from "../common/WindowedRows";
import type { Findings } from "../../doors/found/foundCommand";
import { pickProjectFolder } from "./actions";
import { AutomationCard } from "./AutomationCard";
import { titleText } from "./cardText";
import { FoundCommandsOffer } from "./FoundCommandsOffer";
import { LaunchCard } from "./LaunchCard";
import { LinkCard } from "./LinkCard";
import { NoteCard } from "./NoteCard";
import { doorSections, MAX_SHORTCUTS } from "./sections";
import { useFolderState } from "./useFolderState";

export function ProjectPage({ project }: { project: Project | undefined }) {
  if (!project) return <NoProject />;
  return <ProjectDoors project={project} />;
}

function NoProject() {
  return (
    <div className="project-empty">
      <p className="eyebrow">No project</p>
      <p>Add a project from the sidebar to start collecting doors.</p>
      <button type="button" className="btn btn-primary" onClick={() => openProjectDialog()}>
        <Plus aria-hidden="true" />
        New project
      </button>
    </div>
  );
}

function ProjectDoors({ project }: { project: Project }) {
  const doors = useStore(doorStore, (state) => state.document.doors);
  const { launch, automations, links, notes, total } = doorSections(doors, project.id);
  const findings = useFolderState(foundStore, typeof project.path === "string" ? project.path : undefined);
  const page = useRef<HTMLDivElement>(null);
  const shown = useRef(project.id);
  useLayoutEffect(() => {
    if (shown.current === project.id) return;
    shown.current = project.id;
    // The drawn cards now show this project's doors: a focused one would sit on another door than the one focused.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.closest("[data-door-id]") && page.current?.contains(active))
      active.blur();
  }, [project.id]);
  return (
    <div ref={page} className="project-page">
      <ProjectHeader project={project} findings={total === 0 ? undefined : findings} />
      {total === 0 && <FirstDoor projectId={project.id} findings={findings} />}
      {launch.length > 0 && (
        <Section label="Launch" items={launch} rowHeight={90}>
          {(door) => <LaunchCard door={door} project={project} />}
        </Section>
      )}
      {automations.length > 0 && (
        <Section
          label="Automations"
          hint="JS scripts & saved flows"
          items={automations}
          rowHeight={112}
          minColumnWidth={230}
        >
          {(door, index) => (
            <AutomationCard door={door} project={project} shortcut={index < MAX_SHORTCUTS ? index + 1 : undefined} />
          )}
        </Section>
      )}
      {links.length > 0 && (
        <Section label="Links" items={links} rowHeight={56} minColumnWidth={190}>
          {(door) => <LinkCard door={door} project={project} />}
        </Section>
      )}
      {notes.length > 0 && (
        <Section label="Notes" items={notes} rowHeight={150} minColumnWidth={280}>
          {(door) => <NoteCard door={door} />}
        </Section>
      )}
    </div>
  );
}

function ProjectHeader({ project, findings }: { project: Project; findings: Findings | undefined }) {
  const title = titleText(project);
  const path = typeof project.path === "string" ? project.path : "";
  let subline: ReactNode = null;
  if (path) {
    subline = (
      <div className="project-subline">
        <span className="project-path selectable" title={path}>
          {path}
        </span>
        <GitLine folder={path} />
      </div>
    );
  } else if (isDesktop) {
    subline = (
      <button type="button" className="project-set-folder" onClick={() => void pickProjectFolder(project)}>
        <FolderSearch size={13} aria-hidden="true" />
        Set project folder
      </button>
    );
  } else if (typeof project.description === "string") {
    subline = <span className="project-description">{project.description}</span>;
  }
  return (
    <div className="project-header">
      <div className="project-heading">
        <p className="eyebrow">Project</p>
        <h1 className="display project-title" title={title}>
          {title}
        </h1>
        {subline}
      </div>
      <button
        type="button"
        className="icon-btn project-edit"
        aria-label="Edit project"
        title="Edit project"
        onClick={() => openProjectDialog({ project })}
      >
        <Pencil size={16} aria-hidden="true" />
      </button>
      <FoundCommandsOffer projectId={project.id} findings={findings} />
      <button type="button" className="btn btn-ghost" onClick={() => openDoorDialog({ projectId: project.id })}>
        <Plus aria-hidden="true" />
        New door
      </button>
    </div>
  );
}

// The folder's branch (or commit) and how many files have changes, when it is
// a git work tree. Read when shown; the sidebar reads every folder on focus.
function GitLine({ folder }: { folder: string }) {
  const git = useFolderState(gitStates, folder, { onFocus: false });
  if (!git) return null;
  const changed = changedText(git);
  return (
    <span className="project-git">
      <GitBranch size={12} aria-hidden="true" />
      <span
        className="project-branch selectable"
        title={git.detached ? `Detached at ${git.branch}` : `Branch ${git.branch}`}
      >
        {git.branch}
      </span>
      {changed && <span className="project-changes">{changed}</span>}
    </span>
  );
}

function FirstDoor({ projectId, findings }: { projectId: string; findings: Findings | undefined }) {
  return (
    <div className="first-door">
      <h2 className="display first-door-title">No doors yet</h2>
      <p className="first-door-text">Pick what the first one should open.</p>
      <div className="first-door-kinds">
        {DOOR_KINDS.map((info) => (
          <button
            key={info.kind}
            type="button"
            className="door first-door-kind"
            onClick={() => openDoorDialog({ projectId, kind: info.kind })}
          >
            <span className="first-door-kind-label">{info.label}</span>
            <span className="first-door-kind-desc">{info.desc}</span>
          </button>
        ))}
      </div>
      <FoundCommandsOffer projectId={projectId} findings={findings} />
    </div>
  );
}

// Cards are keyed by their place: another project's page (or a scroll) puts its
// doors into the cards already drawn, rewriting their text, instead of building
// new ones, whose style, layout and first paint cost several frames' time.
const placeKey = (_item: unknown, index: number) => String(index);

interface SectionProps<D> {
  label: string;
  hint?: string;
  items: readonly D[];
  /** A row's height before it is drawn. */
  rowHeight: number;
  /** Cards in as many columns of at least this width as fit; one column without it. */
  minColumnWidth?: number;
  children: (door: D, index: number) => ReactNode;
}

// A heading and the section's cards, drawn near the view only.
function Section<D>({ label, hint, items, rowHeight, minColumnWidth, children }: SectionProps<D>) {
  return (
    <section className="door-section" aria-label={label}>
      <h2 className="door-section-head">
        <span className="eyebrow">{label}</span>
        {hint && <span className="door-section-hint">{hint}</span>}
      </h2>
      <WindowedRows
        items={items}
        itemKey={placeKey}
        rowHeight={rowHeight}
        gap={12}
        minColumnWidth={minColumnWidth}
        className="door-cards"
      >
        {children}
      </WindowedRows>
    </section>
  );
}
