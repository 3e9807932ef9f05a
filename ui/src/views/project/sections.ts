// How a project's doors fall into the page's sections, in store order. Records
// from a hand-edited file may be odd (a missing field, a repeated id): every
// door of a sectioned kind is kept.
import type { Door, FlowDoor, LaunchDoor, LinkDoor, NoteDoor, ScriptDoor } from "../../doors/model";

export interface DoorSections {
  readonly launch: LaunchDoor[];
  readonly automations: (ScriptDoor | FlowDoor)[];
  readonly links: LinkDoor[];
  readonly notes: NoteDoor[];
  /** Doors of any kind in the project, those without a section (tasks, lists, unknown kinds) included. */
  readonly total: number;
}

/** The N-th automation (1 to 9) carries the shortcut N. */
export const MAX_SHORTCUTS = 9;

export function doorSections(doors: readonly Door[], projectId: string): DoorSections {
  const sections = { launch: [], automations: [], links: [], notes: [], total: 0 } as {
    -readonly [K in keyof DoorSections]: DoorSections[K];
  };
  for (const door of doors) {
    if (door.projectId !== projectId) continue;
    sections.total++;
    switch (door.kind) {
      case "launch":
        sections.launch.push(door);
        break;
      case "script":
      case "flow":
        sections.automations.push(door);
        break;
      case "link":
        sections.links.push(door);
        break;
      case "note":
        sections.notes.push(door);
        break;
    }
  }
  return sections;
}

/** The project's automations (scripts and flows) in store order: the doors of Control+1 to Control+9. */
export function projectAutomations(doors: readonly Door[], projectId: string): (ScriptDoor | FlowDoor)[] {
  return doors.filter(
    (door): door is ScriptDoor | FlowDoor =>
      door.projectId === projectId && (door.kind === "script" || door.kind === "flow"),
  );
}
