// The launcher's rows: every door, every project and the actions (four fixed
// ones, and a restart of the run the panel shows), in that order, and the matching of a query against them (every piece of the
// query must occur somewhere in the row's text; no ranking).
import { doorKindInfo, type DataDocument } from "../../doors/model";
import { DEFAULT_FLOW_BUILDER_ADDRESS } from "../../doors/scriptFiles";
import { activateDoor } from "../../run/activate";
import type { Run } from "../../run/registry";
import { restartRun } from "../../run/restart";
import { closeOverlays, openDoorDialog, openProjectDialog } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError } from "../../state/toasts";
import { editDoor } from "../project/actions";

export type LauncherGroup = "Doors" | "Projects" | "Actions";

export interface LauncherItem {
  /** The door's id; "p:{projectId}" for a project; "a:…" for an action. */
  readonly id: string;
  readonly group: LauncherGroup;
  readonly tag: string;
  readonly title: string;
  readonly meta: string;
  readonly accent: boolean;
  /** What Enter or a click does. */
  readonly run: () => void;
  /** What Control+Enter does; doors only. */
  readonly edit?: () => void;
  /** Title, meta and tag in lower case, for matching. */
  readonly haystack: string;
}

const flowBuilderHost = new URL(DEFAULT_FLOW_BUILDER_ADDRESS).hostname;

function item(fields: Omit<LauncherItem, "haystack">): LauncherItem {
  return { ...fields, haystack: `${fields.title} ${fields.meta} ${fields.tag}`.toLowerCase() };
}

/**
 * Every row, doors first, then projects, then the actions ("New door…" only
 * with a current project; "Restart …" only for a `shownRun` whose door is there).
 */
export function launcherItems(
  document: DataDocument,
  currentProjectId?: string | null,
  shownRun?: Pick<Run, "id" | "doorId" | "title">,
): LauncherItem[] {
  const projects = new Map(document.projects.map((project) => [project.id, project]));
  const counts = new Map<string, number>();
  for (const door of document.doors) counts.set(door.projectId, (counts.get(door.projectId) ?? 0) + 1);
  const current = currentProjectId ? projects.get(currentProjectId) : undefined;

  const doors = document.doors.map((door) => {
    const project = projects.get(door.projectId);
    return item({
      id: door.id,
      group: "Doors",
      tag: doorKindInfo(door.kind)?.tag ?? String(door.kind).toUpperCase(),
      // A hand-edited record may lack its title; the row still shows and runs.
      title: typeof door.title === "string" ? door.title : "",
      meta: project?.title ?? "",
      accent: door.kind === "flow",
      run: () => {
        closeOverlays();
        activateDoor(door, project).catch(reportError);
      },
      edit: () => {
        closeOverlays();
        editDoor(door);
      },
    });
  });

  const projectRows = document.projects.map((project) =>
    item({
      id: `p:${project.id}`,
      group: "Projects",
      tag: "PROJ",
      title: project.title,
      meta: `${counts.get(project.id) ?? 0} doors`,
      accent: false,
      run: () => {
        closeOverlays();
        navigate({ name: "project", projectId: project.id });
      },
    }),
  );

  const actions: LauncherItem[] = [];
  if (current) {
    actions.push(
      item({
        id: "a:new-door",
        group: "Actions",
        tag: "NEW",
        title: "New door…",
        meta: current.title,
        accent: true,
        run: () => openDoorDialog({ projectId: current.id }),
      }),
    );
  }
  actions.push(
    item({
      id: "a:new-project",
      group: "Actions",
      tag: "NEW",
      title: "New project…",
      meta: "",
      accent: true,
      run: () => openProjectDialog({}),
    }),
    item({
      id: "a:flow",
      group: "Actions",
      tag: "FLOW",
      title: "Build a flow in VEXA/flow",
      meta: flowBuilderHost,
      accent: true,
      run: () => {
        closeOverlays();
        navigate({ name: "flow" });
      },
    }),
    item({
      id: "a:settings",
      group: "Actions",
      tag: "APP",
      title: "Settings",
      meta: "",
      accent: false,
      run: () => {
        closeOverlays();
        navigate({ name: "settings" });
      },
    }),
  );
  const restartable = shownRun && document.doors.find((door) => door.id === shownRun.doorId);
  if (shownRun && restartable) {
    actions.push(
      item({
        id: "a:restart",
        group: "Actions",
        tag: "RUN",
        title: `Restart ${shownRun.title}`,
        meta: projects.get(restartable.projectId)?.title ?? "",
        accent: false,
        run: () => {
          closeOverlays();
          restartRun(shownRun.id).catch(reportError);
        },
      }),
    );
  }
  return [...doors, ...projectRows, ...actions];
}

/** The pieces of a query: lower case, split on white space, empty pieces dropped. */
export function queryPieces(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

// Plain loops and indexOf: in the window's JavaScriptCore, filter, every and
// includes took ten times as long over 5,000 doors (2 ms of each keystroke).
function holdsEvery(haystack: string, pieces: readonly string[]): boolean {
  for (const piece of pieces) if (haystack.indexOf(piece) < 0) return false;
  return true;
}

/** The items holding every piece of the query, in their given order; all of them for an empty query. */
export function matchItems(items: readonly LauncherItem[], query: string): readonly LauncherItem[] {
  const pieces = queryPieces(query);
  if (pieces.length === 0) return items;
  const matches: LauncherItem[] = [];
  for (const item of items) if (holdsEvery(item.haystack, pieces)) matches.push(item);
  return matches;
}
