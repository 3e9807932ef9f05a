// Script and flow files: the name of a new script's file and whether a file
// is there already, the flow-builder address the user may change, the check
// that tells an exported flow from any other file, copying exported flows into
// a project's scripts folder without overwriting older ones, and the shell
// text every flow is run through.

import { invoke } from "../host";
import { slugify } from "./formats";

/** The hosted flow builder, used when the user has set no other address. */
export const DEFAULT_FLOW_BUILDER_ADDRESS = "https://flow.vexa.dev/";

export const FLOW_BUILDER_ADDRESS_KEY = "vexa-home:flow-builder-url";

/** "Reset DB + seed" gives "reset-db-seed.mjs"; a title without letters or digits gives "script.mjs". */
export function scriptFileName(title: string): string {
  return `${slugify(title, "script")}.mjs`;
}

/**
 * Whether the folder of `path` holds an entry of its name ("~/" is the home
 * folder); false for a path without a folder and for a folder that cannot be read.
 */
export async function fileExists(path: string): Promise<boolean> {
  const cut = path.lastIndexOf("/");
  if (cut < 0 || cut === path.length - 1) return false;
  try {
    const names = await invoke("list_folder", { path: path.slice(0, cut) || "/" });
    return names?.includes(path.slice(cut + 1)) ?? false;
  } catch {
    return false;
  }
}

/** The address the user stored, or the default when none is stored or storage cannot be read. */
export function flowBuilderAddress(): string {
  try {
    const stored = localStorage.getItem(FLOW_BUILDER_ADDRESS_KEY)?.trim();
    if (stored) return stored;
  } catch {
    // Unreadable storage means no setting.
  }
  return DEFAULT_FLOW_BUILDER_ADDRESS;
}

/** Stores an address other than the default; none, an empty one or the default removes the setting. */
export function setFlowBuilderAddress(address?: string | null): void {
  const value = address?.trim() ?? "";
  try {
    if (value === "" || value === DEFAULT_FLOW_BUILDER_ADDRESS) localStorage.removeItem(FLOW_BUILDER_ADDRESS_KEY);
    else localStorage.setItem(FLOW_BUILDER_ADDRESS_KEY, value);
  } catch {
    // A preference that cannot be stored is not worth an error.
  }
}

/**
 * The address with "embed=vexa" as its only "embed" parameter; throws on a
 * text that is not an absolute http or https URL (a frame given a
 * "javascript:" address would run it inside the app).
 */
export function builderFrameAddress(address: string = flowBuilderAddress()): string {
  const url = new URL(address);
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    throw new Error(`The flow builder's address must begin with http:// or https://: ${address}`);
  }
  url.searchParams.set("embed", "vexa");
  return url.toString();
}

/** An exported flow holds both marker lines, neither of them the file's first line. */
export function isFlowExport(text: string): boolean {
  return /[\r\n]const WORKFLOW = /.test(text) && /[\r\n]const DEFAULT_URL = /.test(text);
}

/**
 * Writes `text` as a new ".mjs" file in the project's scripts folder, named
 * after `fileName` ("-2", "-3", ... when taken), and gives its path. An existing
 * file is never overwritten.
 */
export function storeFlowFile(projectId: string, fileName: string, text: string): Promise<string> {
  // One store at a time: two saves of the same name must not pick the same free path.
  const stored = storing.then(() => storeNow(projectId, fileName, text));
  storing = stored.catch(() => undefined);
  return stored;
}

let storing: Promise<unknown> = Promise.resolve();

async function storeNow(projectId: string, fileName: string, text: string): Promise<string> {
  const folder = (await invoke("scripts_dir", { projectId })).replace(/\/+$/, "");
  // The name comes from the flow builder's page: keep only its last segment so that "../x" or "a\\b" cannot write outside the folder.
  const last = fileName.split(/[/\\]/).at(-1) ?? "";
  const name = last === "." || last === ".." ? "" : last;
  const base = name.replace(/\.m?js$/i, "") || "workflow";
  let path = `${folder}/${base}.mjs`;
  for (let n = 2; (await invoke("read_text_file", { path })) !== null; n += 1) {
    path = `${folder}/${base}-${n}.mjs`;
  }
  await invoke("write_text_file", { path, contents: text });
  return path;
}

/** Copies an exported flow file into the project's scripts folder and gives the copy's path. */
export async function importFlowFile(projectId: string, path: string): Promise<string> {
  const text = await invoke("read_text_file", { path });
  if (text === null) throw new Error(`${path} doesn't exist`);
  if (!isFlowExport(text)) throw new Error("That file isn't a VEXA/flow export.");
  return storeFlowFile(projectId, path.split("/").at(-1) ?? "", text);
}

/**
 * The shell text every flow file runs through: bun when the shell finds it,
 * else node, after installing the Supabase client once into "$DOOR_DEPS".
 * Expects DOOR_FILE (the flow file) and DOOR_DEPS (the parent of every
 * project's scripts folder) in its environment.
 */
export const flowRunnerScript = [
  'if command -v bun >/dev/null 2>&1; then exec bun "$DOOR_FILE"; fi',
  'if [ ! -f "$DOOR_DEPS/node_modules/@supabase/supabase-js/package.json" ]; then',
  '  echo "… installing @supabase/supabase-js for flows (first run only)" >&2',
  // A fixed version, so that a flow never runs whatever release was newest (or compromised) on the day of its first run.
  '  npm install --prefix "$DOOR_DEPS" --no-audit --no-fund --silent @supabase/supabase-js@2.120.0 >&2 || exit 1',
  "fi",
  'exec node "$DOOR_FILE"',
].join("\n");
