// How a project's doors fall into the page's sections, in store order. Records
// from a hand-edited file may be odd (a missing field, a repeated id): every
// door of a sectioned kind is kept, and each gets a key unique on the page.
import type { Door, FlowDoor, LaunchDoor, LinkDoor, NoteDoor, ScriptDoor } from "../../doors/model";

export interface Keyed<D> {
  readonly door: D;
  readonly key: string;
}

export interface DoorSections {
  readonly launch: Keyed<LaunchDoor>[];
  readonly automations: Keyed<ScriptDoor | FlowDoor>[];
  readonly links: Keyed<LinkDoor>[];
  readonly notes: Keyed<NoteDoor>[];
  /** Doors of any kind in the project, those without a section (tasks, lists, unknown kinds) included. */
  readonly total: number;
}

/** The N-th automation (1 to 9) carries the shortcut N. */
export const MAX_SHORTCUTS = 9;

export function doorSections(doors: readonly Door[], projectId: string): DoorSections {
  const sections = { launch: [], automations: [], links: [], notes: [], total: 0 } as {
    launch: Keyed<LaunchDoor>[];
    automations: Keyed<ScriptDoor | FlowDoor>[];
    links: Keyed<LinkDoor>[];
    notes: Keyed<NoteDoor>[];
    total: number;
  };
  const seen = new Map<string, number>();
  for (const door of doors) {
    if (door.projectId !== projectId) continue;
    sections.total++;
    const id = String(door.id);
    const repeat = seen.get(id) ?? 0;
    seen.set(id, repeat + 1);
    const key = repeat === 0 ? id : `${id}\u0000${repeat}`;
    switch (door.kind) {
      case "launch":
        sections.launch.push({ door, key });
        break;
      case "script":
      case "flow":
        sections.automations.push({ door, key });
        break;
      case "link":
        sections.links.push({ door, key });
        break;
      case "note":
        sections.notes.push({ door, key });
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
