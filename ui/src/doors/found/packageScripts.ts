// The scripts of a package.json, each as the package manager's "run" command.
// The manager comes from the lock file beside it, else from the file's
// `packageManager` field, else it is npm.
import { serverStep } from "./devServers";
import { shellWord, type FoundCommand } from "./foundCommand";

export type PackageManager = "npm" | "pnpm" | "yarn" | "bun";

/** Lock files and the manager each belongs to, in the order they are looked for. */
export const LOCK_FILES: ReadonlyArray<readonly [string, PackageManager]> = [
  ["package-lock.json", "npm"],
  ["pnpm-lock.yaml", "pnpm"],
  ["yarn.lock", "yarn"],
  ["bun.lock", "bun"],
  ["bun.lockb", "bun"],
];

/** Scripts by these names start servers that keep running. */
const SERVER_SCRIPTS = new Set(["dev", "start", "serve", "preview", "watch"]);

export interface PackageScripts {
  readonly commands: FoundCommand[];
  /** Names of the scripts left out because their value is not text. */
  readonly notText: string[];
}

function managerOf(manifest: Record<string, unknown>, folderNames: ReadonlySet<string>): PackageManager {
  const locked = LOCK_FILES.find(([name]) => folderNames.has(name));
  if (locked) return locked[1];
  const field = typeof manifest.packageManager === "string" ? manifest.packageManager.split("@")[0] : "";
  return LOCK_FILES.find(([, manager]) => manager === field)?.[1] ?? "npm";
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * The package.json's scripts in file order, given the names in its folder.
 * Throws when the text is not JSON or not an object; scripts that are not an
 * object give none.
 */
export function packageScripts(text: string, folderNames: ReadonlySet<string>): PackageScripts {
  const manifest: unknown = JSON.parse(text.replace(/^\uFEFF/, ""));
  if (!isObject(manifest)) throw new Error("not a JSON object");
  const manager = managerOf(manifest, folderNames);
  const scripts = isObject(manifest.scripts) ? manifest.scripts : {};
  const commands: FoundCommand[] = [];
  const notText: string[] = [];
  for (const [name, script] of Object.entries(scripts)) {
    if (typeof script !== "string") {
      notText.push(name);
      continue;
    }
    const cmd = `${manager} run ${shellWord(name)}`;
    commands.push({ name, cmd, ...serverStep(script, SERVER_SCRIPTS.has(name)) });
  }
  return { commands, notText };
}
