// The variables of a project's .env files: `KEY=value` lines, optionally
// after `export`, with comments, blank lines and single or double quotes.
// Values are taken literally: nothing is expanded or run ("$HOME" stays
// "$HOME"); double quotes know the escapes \n, \r, \t, \" and \\.

export interface DotenvText {
  /** Name to value, a later line replacing an earlier one. */
  vars: Record<string, string>;
  /** The numbers (from 1) of the lines that are no variable, comment or blank. */
  broken: number[];
}

const ASSIGNMENT = /^(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*)$/;
const ESCAPES: Record<string, string> = { n: "\n", r: "\r", t: "\t", '"': '"', "\\": "\\" };

// The value after "=", or undefined when its quotes do not close or text follows them.
function valueOf(text: string): string | undefined {
  const quote = text[0];
  if (quote === "'" || quote === '"') {
    let value = "";
    for (let i = 1; i < text.length; i++) {
      const char = text[i]!;
      if (char === quote) {
        const rest = text.slice(i + 1).trim();
        return rest === "" || rest.startsWith("#") ? value : undefined;
      }
      if (quote === '"' && char === "\\" && i + 1 < text.length && ESCAPES[text[i + 1]!] !== undefined) {
        value += ESCAPES[text[++i]!];
      } else {
        value += char;
      }
    }
    return undefined;
  }
  // Unquoted: a "#" after white space starts a comment.
  return text.replace(/(^|\s)#.*$/, "").trim();
}

export function parseDotenv(text: string): DotenvText {
  const vars: Record<string, string> = {};
  const broken: number[] = [];
  for (const [index, raw] of text
    .replace(/^\uFEFF/, "")
    .split("\n")
    .entries()) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const match = ASSIGNMENT.exec(line);
    const value = match ? valueOf(match[2]!) : undefined;
    if (!match || value === undefined) broken.push(index + 1);
    else vars[match[1]!] = value;
  }
  return { vars, broken };
}

/**
 * The file's path inside the project folder, or undefined when the name would
 * leave it (an absolute path, a "~" or a ".." segment).
 */
export function envFilePath(folder: string, name: string): string | undefined {
  const segments = name.split("/");
  if (name === "" || name.startsWith("/") || name.startsWith("~") || segments.includes("..")) return undefined;
  return `${folder.replace(/\/+$/, "")}/${name}`;
}
