// The records the UI works on: projects, doors of seven kinds and the steps of
// a project opener, plus the table that names the door kinds.
//
// Records are plain JSON objects as read from the data file. They keep members
// this code does not know (the index signatures), and optional members are left
// out rather than set to null. Records inside a document are not checked when it
// is read, so a hand-edited file may hold odd ones (an unknown kind, a missing
// or mistyped field): `isKnownDoor` and `isKnownProject` tell those apart, so
// that views and the run engine can skip or flag them without losing them.

import { isEditorAppKey, type EditorAppKey } from "../apps/editorApps";

type JsonObject = { [key: string]: unknown };

export interface Project {
  id: string;
  title: string;
  description?: string;
  /** Project folder, absolute or starting with "~/". */
  path?: string;
  /** .env files, relative to `path`, whose variables every run of the project's doors gets, in order. */
  envFiles?: string[];
  [key: string]: unknown;
}

export interface DoorRetry {
  /** Further attempts after a failed first one, 1 to 10. */
  count: number;
  /** Pause before each further attempt, as duration text ("5s", "2m", "250"); 5 s when absent. */
  delay?: string;
  [key: string]: unknown;
}

export interface DoorWebhooks {
  onStart?: string;
  onComplete?: string;
  onError?: string;
  headers?: Record<string, string>;
  [key: string]: unknown;
}

interface StepBase<K extends string> {
  id: string;
  kind: K;
  [key: string]: unknown;
}

export interface AppStep extends StepBase<"app"> {
  app: EditorAppKey;
  /** Folder to open; absent means the project folder. */
  path?: string;
}

export interface UrlStep extends StepBase<"url"> {
  url: string;
}

export interface ShellStep extends StepBase<"shell"> {
  cmd: string;
  /** Only ever true when present. */
  background?: true;
  /** Port on localhost to wait for; only with `background`. */
  waitPort?: number;
  /** An http(s) address to wait for instead of a port; only with `background`. */
  waitUrl?: string;
  /** A regular expression: the step is up once a line of its output matches; only with `background`. */
  waitLine?: string;
  /** Whether the process starts again when it ends; only with `background`, "never" when absent. */
  restart?: RestartRule;
}

export type RestartRule = "never" | "on-failure" | "always";

export type LaunchStep = AppStep | UrlStep | ShellStep;
export type LaunchStepKind = LaunchStep["kind"];

export type DoorKind = "launch" | "script" | "flow" | "link" | "note" | "task" | "list";
export type RunnableKind = "launch" | "script" | "flow";

interface DoorBase<K extends DoorKind> {
  id: string;
  projectId: string;
  kind: K;
  title: string;
  /** Milliseconds since the Unix epoch; absent (or null in a hand-edited file) means never run. */
  lastRunAt?: number | null;
  [key: string]: unknown;
}

interface RunnableFields {
  retry?: DoorRetry;
  webhooks?: DoorWebhooks;
}

export interface LaunchDoor extends DoorBase<"launch">, RunnableFields {
  steps: LaunchStep[];
}

export interface ScriptDoor extends DoorBase<"script">, RunnableFields {
  file: string;
}

export interface FlowDoor extends DoorBase<"flow">, RunnableFields {
  /** The exported flow script; when present, activating the door runs it. */
  file?: string;
  /** Where the flow builder opens for this door while it has no `file`. */
  url?: string;
}

export interface LinkDoor extends DoorBase<"link"> {
  /** A URL (it begins with a scheme) or a local path. */
  target: string;
}

export interface NoteDoor extends DoorBase<"note"> {
  text: string;
}

export type TaskDoor = DoorBase<"task">;
export type ListDoor = DoorBase<"list">;

export type Door = LaunchDoor | ScriptDoor | FlowDoor | LinkDoor | NoteDoor | TaskDoor | ListDoor;
export type RunnableDoor = LaunchDoor | ScriptDoor | FlowDoor;

/**
 * `T` without the members `K`. Use it instead of `Omit` on these records: `Omit`
 * widens every member of a type with an index signature to `unknown`, while this
 * keeps the known members (and, over a union such as `Door`, each variant).
 */
export type WithoutFields<T, K extends PropertyKey> = { [P in keyof T as P extends K ? never : P]: T[P] };

/** A project or door before the store gives it its id. */
export type NewProject = WithoutFields<Project, "id">;
export type NewDoor = WithoutFields<Door, "id">;

/** What the data file holds (its `version` member is dropped on reading). */
export interface DataDocument {
  projects: Project[];
  doors: Door[];
}

export interface DoorKindInfo {
  readonly kind: DoorKind;
  readonly num: string;
  readonly label: string;
  readonly tag: string;
  readonly desc: string;
}

/** The door kinds in the order they are offered everywhere. */
export const DOOR_KINDS: readonly DoorKindInfo[] = Object.freeze(
  (
    [
      ["launch", "01", "Project opener", "LAUNCH", "Open an editor, start local services, open the app."],
      ["script", "02", "JS script", "JS", "A .js file run with node. Edit it here, run it from the card."],
      ["flow", "03", "Flow", "FLOW", "A workflow built in VEXA/flow, saved as a one-click door."],
      ["link", "04", "Link", "LINK", "Bitbucket, Jira, dashboards, a local folder: any URL or path."],
      ["note", "05", "Note", "NOTE", "Plain text you keep next to the project."],
      ["task", "06", "Task", "TASK", "A task you need to complete."],
      ["list", "07", "List", "LIST", "A list of items you need to complete."],
    ] as const
  ).map(([kind, num, label, tag, desc]) => Object.freeze({ kind, num, label, tag, desc })),
);

export const RUNNABLE_KINDS: readonly RunnableKind[] = Object.freeze(["launch", "script", "flow"]);

/** The table row of a kind, or undefined for a kind outside the table. */
export function doorKindInfo(kind: string): DoorKindInfo | undefined {
  return DOOR_KINDS.find((info) => info.kind === kind);
}

export function isDoorKind(value: unknown): value is DoorKind {
  return DOOR_KINDS.some((info) => info.kind === value);
}

/** Launch, script and flow: the kinds that run and alone carry `retry` and `webhooks`. */
export function isRunnableKind(kind: unknown): kind is RunnableKind {
  return RUNNABLE_KINDS.some((runnable) => runnable === kind);
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isString = (value: unknown): value is string => typeof value === "string";
const optional = (value: unknown, check: (value: unknown) => boolean) => value === undefined || check(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function isRetry(value: unknown): boolean {
  return isObject(value) && isFiniteNumber(value.count) && optional(value.delay, isString);
}

function isWebhooks(value: unknown): boolean {
  return (
    isObject(value) &&
    optional(value.onStart, isString) &&
    optional(value.onComplete, isString) &&
    optional(value.onError, isString) &&
    optional(value.headers, (headers) => isObject(headers) && Object.values(headers).every(isString))
  );
}

/** A step of a known kind whose own fields are present with the right types. */
export function isKnownStep(step: unknown): step is LaunchStep {
  if (!isObject(step) || !isString(step.id)) return false;
  switch (step.kind) {
    case "app":
      return isEditorAppKey(step.app) && optional(step.path, isString);
    case "url":
      return isString(step.url);
    case "shell":
      return (
        isString(step.cmd) &&
        optional(step.background, (value) => typeof value === "boolean") &&
        optional(step.waitPort, (value) => Number.isInteger(value)) &&
        optional(step.waitUrl, isString) &&
        optional(step.restart, isString)
      );
    default:
      return false;
  }
}

/**
 * True for a door whose kind is in the table and whose fields, required and
 * optional, are present where required and of the right types (for a project
 * opener, every step too). Anything else is an odd record: keep it, but do not
 * run it or read its kind's fields.
 */
export function isKnownDoor(door: unknown): door is Door {
  if (!isObject(door)) return false;
  const common =
    isString(door.id) &&
    isString(door.projectId) &&
    isString(door.title) &&
    optional(door.lastRunAt, (value) => value === null || isFiniteNumber(value));
  if (!common) return false;
  const runnable = optional(door.retry, isRetry) && optional(door.webhooks, isWebhooks);
  switch (door.kind) {
    case "launch":
      return runnable && Array.isArray(door.steps) && door.steps.every(isKnownStep);
    case "script":
      return runnable && isString(door.file);
    case "flow":
      return runnable && optional(door.file, isString) && optional(door.url, isString);
    case "link":
      return isString(door.target);
    case "note":
      return isString(door.text);
    case "task":
    case "list":
      return true;
    default:
      return false;
  }
}

/** True for a project with a text `id` and `title` and text `description` and `path` when present. */
export function isKnownProject(project: unknown): project is Project {
  return (
    isObject(project) &&
    isString(project.id) &&
    isString(project.title) &&
    optional(project.description, isString) &&
    optional(project.path, isString)
  );
}
