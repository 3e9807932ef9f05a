// Looks at the top of a project folder through the host and gathers the
// commands its files name. Files are only read, never run; a file that is
// not a regular file, is larger than 1 MB or does not parse is skipped with
// one line saying why.
import { invoke } from "../../host";
import type { Findings, FoundCommand, FoundFile } from "./foundCommand";
import { makeTargets } from "./makeTargets";
import { packageScripts } from "./packageScripts";
import { procfileEntries } from "./procfileEntries";

export const MAX_FILE_BYTES = 1024 * 1024;

// make reads the first of these that it finds.
const MAKEFILES = ["GNUmakefile", "makefile", "Makefile"];

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface Source {
  readonly file: string;
  /** The commands, and the lines to show about what was left out. */
  readonly parse: (text: string, path: string) => { commands: FoundCommand[]; notes: string[] };
}

function sources(names: ReadonlySet<string>): Source[] {
  const found: Source[] = [];
  if (names.has("package.json")) {
    found.push({
      file: "package.json",
      parse(text, path) {
        const { commands, notText } = packageScripts(text, names);
        const left = notText.length;
        const notes = left ? [`${path}: ${left} script${left === 1 ? " is" : "s are"} not text and left out`] : [];
        return { commands, notes };
      },
    });
  }
  const makefile = MAKEFILES.find((name) => names.has(name));
  if (makefile) found.push({ file: makefile, parse: (text) => ({ commands: makeTargets(text), notes: [] }) });
  if (names.has("Procfile")) {
    found.push({ file: "Procfile", parse: (text) => ({ commands: procfileEntries(text), notes: [] }) });
  }
  return found;
}

async function readSource(folder: string, source: Source): Promise<{ file?: FoundFile; notes: string[] }> {
  const path = `${folder}/${source.file}`;
  let text: string | null;
  try {
    text = await invoke("read_text_file", { path, maxBytes: MAX_FILE_BYTES });
  } catch (error) {
    return { notes: [message(error)] };
  }
  // Gone since the folder was listed.
  if (text === null) return { notes: [] };
  try {
    const { commands, notes } = source.parse(text, path);
    return { file: { file: source.file, commands }, notes };
  } catch (error) {
    return { notes: [`Could not parse ${path}: ${message(error)}`] };
  }
}

/**
 * What the folder's package.json, Makefile and Procfile offer. A missing
 * folder offers nothing; one that cannot be read gives the host's line.
 */
export async function findCommands(folder: string): Promise<Findings> {
  const top = folder.length > 1 ? folder.replace(/\/+$/, "") : folder;
  let names: string[] | null;
  try {
    names = await invoke("list_folder", { path: top });
  } catch (error) {
    return { files: [], notes: [message(error)] };
  }
  if (names === null) return { files: [], notes: [] };
  const read = await Promise.all(sources(new Set(names)).map((source) => readSource(top, source)));
  return {
    files: read.flatMap(({ file }) => (file && file.commands.length > 0 ? [file] : [])),
    notes: read.flatMap(({ notes }) => notes),
  };
}
