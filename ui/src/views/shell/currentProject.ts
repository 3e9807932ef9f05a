// Which project the frame is about: the one the route names, else the last one
// shown, else the first; and which one the sidebar marks.
import type { DataDocument, Project } from "../../doors/model";
import type { Route } from "../../state/routes";

export const LAST_PROJECT_KEY = "vexa-home:last-project";

/** The id stored as the last project shown; none when storage cannot be read. */
export function readLastProject(): string | null {
  try {
    return window.localStorage.getItem(LAST_PROJECT_KEY);
  } catch {
    return null;
  }
}

/** Stores the last project shown; a storage that refuses the write is ignored. */
export function writeLastProject(id: string): void {
  try {
    if (window.localStorage.getItem(LAST_PROJECT_KEY) !== id) window.localStorage.setItem(LAST_PROJECT_KEY, id);
  } catch {
    // nothing to do: the next start simply begins on the first project
  }
}

// The project id the route names: its own on the project page, its door's on the script and flow pages.
function candidateId(route: Route, document: DataDocument): string | undefined {
  switch (route.name) {
    case "project":
      return route.projectId;
    case "script":
    case "flow": {
      const doorId = route.doorId;
      return doorId === undefined ? undefined : document.doors.find((door) => door.id === doorId)?.projectId;
    }
    default:
      return undefined;
  }
}

export function currentProject(
  route: Route,
  document: DataDocument,
  lastProjectId: string | null,
): Project | undefined {
  const { projects } = document;
  const byId = (id: string | null | undefined) => (id ? projects.find((project) => project.id === id) : undefined);
  return byId(candidateId(route, document)) ?? byId(lastProjectId) ?? projects[0];
}

/** The project the sidebar marks: none on the settings page and on a flow page without an existing door. */
export function highlightedProject(route: Route, document: DataDocument, current: Project | undefined) {
  if (route.name === "settings") return undefined;
  if (route.name === "flow") {
    const doorId = route.doorId;
    if (doorId === undefined || !document.doors.some((door) => door.id === doorId)) return undefined;
  }
  return current;
}
