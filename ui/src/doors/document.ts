// The data document: reading and writing the data file's text, the copy kept
// in a browser's local storage, and the first-run document with the card lists
// of older versions converted into doors.
//
// Records inside the lists are taken and written back exactly as they are,
// members this code does not know included, and odd records (see `isKnownDoor`)
// too: a hand-edited record never costs the others.

import type { DataDocument, Door, LaunchStep } from "./model";
import { seedDoors, seedProjects } from "./seeds";

export const LOCAL_DOCUMENT_KEY = "vexa-home:doors:v1";

/** The local-storage key under which older versions kept a project's cards. */
export const legacyCardsKey = (projectId: string) => `vexa-home:project-cards:${projectId}`;

function documentLists(value: unknown): DataDocument | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const { projects, doors } = value as { projects?: unknown; doors?: unknown };
  if (!Array.isArray(projects) || !Array.isArray(doors)) return undefined;
  return { projects, doors };
}

/**
 * The projects and doors of a data file's text; `version` and any other
 * top-level member are dropped. Throws the JSON reader's error on text that is
 * not JSON, and "missing projects or doors" when either list is missing.
 */
export function parseDataDocument(text: string): DataDocument {
  const lists = documentLists(JSON.parse(text) as unknown);
  if (!lists) throw new Error("missing projects or doors");
  return lists;
}

/** The data file's text: version 1, projects, doors; two-space indentation; one final newline. */
export function formatDataDocument(document: DataDocument): string {
  return `${JSON.stringify({ version: 1, projects: document.projects, doors: document.doors }, null, 2)}\n`;
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The document a browser keeps in local storage, or undefined when there is none or it is unreadable. */
export function readLocalDocument(): DataDocument | undefined {
  return documentLists(parseJson(readStorage(LOCAL_DOCUMENT_KEY)));
}

/** Keeps the document in local storage as compact JSON of its two lists; storage errors are ignored. */
export function writeLocalDocument(document: DataDocument): void {
  try {
    localStorage.setItem(LOCAL_DOCUMENT_KEY, JSON.stringify({ projects: document.projects, doors: document.doors }));
  } catch {
    // Full or blocked storage: the document stays in memory.
  }
}

interface LegacyCard {
  id?: unknown;
  title?: unknown;
  kind?: unknown;
  value?: unknown;
  app?: unknown;
}

function legacyDoor(card: LegacyCard, projectId: string): Door {
  const common = { id: card.id, title: card.title, projectId } as { id: string; title: string; projectId: string };
  const value = card.value as string;
  switch (card.kind) {
    case "note":
      return { ...common, kind: "note", text: value };
    case "workflow":
      return { ...common, kind: "flow", url: value };
    case "app": {
      const app = typeof card.app === "string" && card.app !== "" ? card.app : "cursor";
      const step = { id: `${String(card.id)}-1`, kind: "app", app } as LaunchStep;
      // An empty value means "no folder": the step then opens the project folder.
      if (typeof value === "string" && value !== "") step.path = value;
      return { ...common, kind: "launch", steps: [step] };
    }
    default:
      return { ...common, kind: "link", target: value };
  }
}

/** The doors made from a project's legacy card list; none when the key is missing or not a JSON list. */
export function legacyDoors(projectId: string): Door[] {
  const cards = parseJson(readStorage(legacyCardsKey(projectId)));
  if (!Array.isArray(cards)) return [];
  return cards
    .filter((card): card is LegacyCard => typeof card === "object" && card !== null && !Array.isArray(card))
    .map((card) => legacyDoor(card, projectId));
}

/** The first-run document: the seed project and doors, then the doors made from legacy cards (only read, never removed). */
export function seedDocument(): DataDocument {
  const projects = seedProjects();
  return { projects, doors: [...seedDoors(), ...projects.flatMap((project) => legacyDoors(project.id))] };
}
