// Which doors' lines the combined log of a project hides, per project, kept
// in local storage as {projectId: [doorId, ...]}; a project that hides
// nothing is left out. Where storage cannot be used the choice lasts for the
// session.
import { createStore } from "./createStore";

export const HIDDEN_OUTPUT_KEY = "vexa-home:hidden-output";

type Hidden = Readonly<Record<string, readonly string[]>>;

function read(): Hidden {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(HIDDEN_OUTPUT_KEY) ?? "{}");
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return {};
    const hidden: Record<string, string[]> = {};
    for (const [project, doors] of Object.entries(stored)) {
      if (Array.isArray(doors)) hidden[project] = doors.filter((door): door is string => typeof door === "string");
    }
    return hidden;
  } catch {
    return {};
  }
}

const store = createStore<Hidden>(read());
/** The current choice, for reading and subscribing; it changes only through `setOutputHidden`. */
export const hiddenOutput = { getState: store.getState, subscribe: store.subscribe };

const NONE: readonly string[] = [];

/** The doors whose lines the project's combined log hides. */
export function hiddenDoors(hidden: Hidden, projectId: string): readonly string[] {
  return hidden[projectId] ?? NONE;
}

/** Hides or shows the door's lines in the project's combined log. */
export function setOutputHidden(projectId: string, doorId: string, hide: boolean): void {
  store.setState((hidden) => {
    const doors = hiddenDoors(hidden, projectId).filter((door) => door !== doorId);
    if (hide) doors.push(doorId);
    const { [projectId]: _old, ...rest } = hidden;
    return doors.length > 0 ? { ...rest, [projectId]: doors } : rest;
  });
  try {
    const hidden = store.getState();
    if (Object.keys(hidden).length === 0) window.localStorage.removeItem(HIDDEN_OUTPUT_KEY);
    else window.localStorage.setItem(HIDDEN_OUTPUT_KEY, JSON.stringify(hidden));
  } catch {
    // kept for this session only
  }
}
