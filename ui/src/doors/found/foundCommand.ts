// A command that a project's own files name (a package.json script, a Makefile
// target, a Procfile entry), as the project opener door it can become, and how
// to tell the commands that are already doors of the project.
import type { Door, NewDoor, ShellStep } from "../model";

export interface FoundCommand {
  /** The script, target or entry name as the file writes it. */
  readonly name: string;
  /** The command line the door's shell step runs. */
  readonly cmd: string;
  /** Starts something that keeps running (a dev server). */
  readonly background: boolean;
  /** The port such a command listens on, when known. */
  readonly waitPort?: number;
}

/** The commands of one file, in the file's order. */
export interface FoundFile {
  /** The file's name in the project folder ("package.json", "Makefile", "Procfile"). */
  readonly file: string;
  readonly commands: readonly FoundCommand[];
}

/** What one look at a project folder found, and one line for each file it skipped. */
export interface Findings {
  readonly files: readonly FoundFile[];
  readonly notes: readonly string[];
}

export const countCommands = (findings: Findings): number =>
  findings.files.reduce((sum, file) => sum + file.commands.length, 0);

// Characters a shell takes literally in a word; anything else is quoted.
const PLAIN_WORD = /^[A-Za-z0-9_@%+=:,./-]+$/;

/** The text as one shell word: as it is when plain, else in single quotes. */
export function shellWord(text: string): string {
  return PLAIN_WORD.test(text) ? text : `'${text.replaceAll("'", `'"'"'`)}'`;
}

/** A project opener with one shell step running the command, titled from its name. */
export function foundDoor(command: FoundCommand, projectId: string): NewDoor {
  const step: ShellStep = {
    id: crypto.randomUUID(),
    kind: "shell",
    cmd: command.cmd,
    ...(command.background ? { background: true as const } : {}),
    ...(command.background && command.waitPort !== undefined ? { waitPort: command.waitPort } : {}),
  };
  return { projectId, kind: "launch", title: command.name.trim() || command.cmd, steps: [step] };
}

/** The commands the project's openers already run in the project folder: their shell steps, trimmed. */
export function commandsInDoors(doors: readonly Door[], projectId: string): Set<string> {
  const commands = new Set<string>();
  for (const door of doors) {
    if (door.projectId !== projectId || door.kind !== "launch" || !Array.isArray(door.steps)) continue;
    for (const step of door.steps) {
      if (step?.kind === "shell" && typeof step.cmd === "string") commands.add(step.cmd.trim());
    }
  }
  return commands;
}
