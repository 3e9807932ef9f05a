// The door editor's form: its starting values for a door or a new door, and
// the record it builds on submit, with its checks in order (the first failing
// check gives the message the dialog shows).
import { isRunnableKind, type Door, type DoorKind, type LaunchStep, type NewDoor } from "../../doors/model";
import { parseDuration, patternProblem } from "../../doors/formats";
import { DEFAULT_FLOW_BUILDER_ADDRESS } from "../../doors/scriptFiles";
import type { ScriptTemplateKey } from "../../doors/templates";

export interface DoorForm {
  /** A door's own kind may lie outside the kinds table (a hand-edited file); it is kept as it is. */
  kind: DoorKind | string;
  name: string;
  steps: LaunchStep[];
  scriptFile: string;
  fileChosen: boolean;
  template: ScriptTemplateKey;
  flowUrl: string;
  flowFile: string;
  target: string;
  text: string;
  retryCount: string;
  retryDelay: string;
  onStart: string;
  onComplete: string;
  onError: string;
  headers: string;
}

/** Lays changes over the form: given as they are, or made from the current form. */
export type FormUpdate = (changes: Partial<DoorForm> | ((form: DoorForm) => Partial<DoorForm>)) => void;

export type BuildResult = { record: NewDoor } | { error: string };

export const RETRIES_MESSAGE = "Retries: a whole number from 0 to 10.";
export const HEADERS_MESSAGE = 'Webhook headers: a JSON object, e.g. {"Authorization": "Bearer …"}';

/** The name a new door of `kind` starts with. */
export function defaultTitle(kind: string): string {
  return kind === "launch" ? "Open workspace" : "";
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function initialDoorForm(door: Door | undefined, kind: DoorKind | undefined): DoorForm {
  const chosen = door?.kind ?? kind ?? "script";
  const retry: unknown = door?.retry;
  const hooks: unknown = door?.webhooks;
  const steps: unknown = door?.kind === "launch" ? door.steps : undefined;
  const count = isObject(retry) && typeof retry.count === "number" ? retry.count : undefined;
  return {
    kind: chosen,
    name: door ? text(door.title) : defaultTitle(chosen),
    // Entries that are not records (a hand-edited null) hold nothing to edit or run.
    steps: Array.isArray(steps)
      ? (steps.filter(isObject) as LaunchStep[])
      : [{ id: crypto.randomUUID(), kind: "app", app: "cursor" }],
    scriptFile: door?.kind === "script" ? text(door.file) : "",
    fileChosen: door !== undefined,
    template: "blank",
    flowUrl: (door?.kind === "flow" && text(door.url)) || DEFAULT_FLOW_BUILDER_ADDRESS,
    flowFile: door?.kind === "flow" ? text(door.file) : "",
    target: door?.kind === "link" ? text(door.target) : "",
    text: door?.kind === "note" ? text(door.text) : "",
    retryCount: count === undefined ? "0" : String(count),
    retryDelay: (isObject(retry) && text(retry.delay)) || "5s",
    onStart: isObject(hooks) ? text(hooks.onStart) : "",
    onComplete: isObject(hooks) ? text(hooks.onComplete) : "",
    onError: isObject(hooks) ? text(hooks.onError) : "",
    headers: isObject(hooks) && isObject(hooks.headers) ? JSON.stringify(hooks.headers, null, 2) : "",
  };
}

type Checked = { fields: Record<string, unknown> } | { error: string };

/** "http://" or "https://", at least one more character, no white space. */
const WEBHOOK_URL = /^https?:\/\/\S+$/;

function retriesAndWebhooks(form: DoorForm): Checked {
  const count = form.retryCount.trim() === "" ? 0 : Number(form.retryCount);
  if (!Number.isInteger(count) || count < 0 || count > 10) return { error: RETRIES_MESSAGE };
  if (count > 0 && parseDuration(form.retryDelay) === undefined) {
    return { error: "Delay between retries: e.g. 5s, 30s or 2m." };
  }
  const addresses = {
    onStart: form.onStart.trim(),
    onComplete: form.onComplete.trim(),
    onError: form.onError.trim(),
  };
  for (const address of Object.values(addresses)) {
    if (address && !WEBHOOK_URL.test(address)) return { error: `Not a webhook URL: ${address}` };
  }
  let headers: Record<string, string> | undefined;
  if (form.headers.trim()) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(form.headers);
    } catch {
      return { error: HEADERS_MESSAGE };
    }
    if (!isObject(parsed)) return { error: HEADERS_MESSAGE };
    headers = Object.fromEntries(
      Object.entries(parsed).map(([name, value]) => [name, typeof value === "string" ? value : JSON.stringify(value)]),
    );
  }
  const set = Object.entries(addresses).filter(([, address]) => address !== "");
  return {
    fields: {
      ...(count > 0 ? { retry: { count, delay: form.retryDelay.trim() } } : {}),
      ...(set.length > 0 ? { webhooks: { ...Object.fromEntries(set), ...(headers ? { headers } : {}) } } : {}),
    },
  };
}

function isHttpAddress(value: unknown): boolean {
  try {
    return ["http:", "https:"].includes(new URL(text(value).trim()).protocol);
  } catch {
    return false;
  }
}

function kindFields(form: DoorForm, desktop: boolean): Checked {
  switch (form.kind) {
    case "launch": {
      const steps = form.steps.filter(
        (step) =>
          !(step.kind === "shell" && !text(step.cmd).trim()) && !(step.kind === "url" && !text(step.url).trim()),
      );
      if (steps.length === 0) return { error: "Add at least one step." };
      const badAddress = steps.find(
        (step) => step.kind === "shell" && step.waitUrl !== undefined && !isHttpAddress(step.waitUrl),
      );
      if (badAddress)
        return { error: `Wait for address: an http:// or https:// address, not ${text(badAddress.waitUrl)}` };
      for (const step of steps) {
        const problem =
          step.kind === "shell" && step.waitLine !== undefined ? patternProblem(text(step.waitLine)) : undefined;
        if (problem) return { error: `Wait for a line: ${problem}` };
      }
      return { fields: { steps } };
    }
    case "script": {
      if (!desktop) return { error: "Script doors need the desktop app." };
      const file = form.scriptFile.trim();
      return file ? { fields: { file } } : { error: "Choose where the script file lives." };
    }
    case "flow": {
      const file = form.flowFile.trim();
      const url = form.flowUrl.trim();
      if (file) return { fields: { file } };
      if (/^https?:\/\//.test(url)) return { fields: { url } };
      return { error: "Import an exported flow (.mjs), or build one in VEXA/flow." };
    }
    case "link": {
      const target = form.target.trim();
      return target ? { fields: { target } } : { error: "Add a URL or a folder." };
    }
    case "note":
      return { fields: { text: form.text } };
    default:
      // Task, list and kinds outside the table hold only the common fields here.
      return { fields: {} };
  }
}

/**
 * The record the form describes, or the message of the first failing check.
 * `scriptFile` must already be the file the field shows (it may follow the name).
 */
export function buildDoorRecord(
  form: DoorForm,
  context: { projectId: string; door?: Door; desktop: boolean },
): BuildResult {
  const title = form.name.trim();
  if (!title) return { error: "Give the door a name." };
  let runnable: Record<string, unknown> = {};
  if (isRunnableKind(form.kind)) {
    const hooks = retriesAndWebhooks(form);
    if ("error" in hooks) return hooks;
    runnable = hooks.fields;
  }
  const checked = kindFields(form, context.desktop);
  if ("error" in checked) return checked;
  const lastRunAt = context.door?.lastRunAt;
  return {
    record: {
      projectId: context.projectId,
      kind: form.kind,
      title,
      ...(lastRunAt === undefined ? {} : { lastRunAt }),
      ...checked.fields,
      ...runnable,
    } as NewDoor,
  };
}

/** The fields of a kind that the form writes; saving replaces exactly these. */
function fieldsOfKind(kind: string): readonly string[] {
  const runnable = ["retry", "webhooks"];
  switch (kind) {
    case "launch":
      return ["steps", ...runnable];
    case "script":
      return ["file", ...runnable];
    case "flow":
      return ["file", "url", ...runnable];
    case "link":
      return ["target"];
    case "note":
      return ["text"];
    default:
      return [];
  }
}

/**
 * The edited door as saved: the stored door without the fields the form
 * writes, with the new record laid over it. Fields the form does not know
 * (a task's items, a newer version's additions) are kept.
 */
export function editedDoor(stored: Door, record: NewDoor): Door {
  const owned = new Set(["projectId", "kind", "title", "lastRunAt", ...fieldsOfKind(stored.kind)]);
  const unknown = Object.entries(stored).filter(([key]) => key !== "id" && !owned.has(key));
  return { id: stored.id, ...record, ...Object.fromEntries(unknown) } as Door;
}
