// The templates a new script door starts from, in the order the door editor
// offers them. Each body is built from the door's title and ends with a newline.
// The backticks and ${...} placeholders belong to the script itself.

export type ScriptTemplateKey = "blank" | "shell" | "http";

export interface ScriptTemplate {
  readonly key: ScriptTemplateKey;
  readonly label: string;
  readonly hint: string;
  /** The file's text for a door with this title. */
  body(title: string): string;
}

// A title holding a line break would push the rest of it out of the comment and
// into the code, so line breaks become spaces there.
const heading = (title: string) => `// ${title.replace(/\r\n|[\r\n\u2028\u2029]/g, " ")}`;

const lines = (...text: string[]) => `${text.join("\n")}\n`;

export const SCRIPT_TEMPLATES: readonly ScriptTemplate[] = Object.freeze([
  {
    key: "blank",
    label: "Blank",
    hint: "console.log + env",
    body: (title: string) =>
      lines(
        heading(title),
        "// Runs with node in the project folder when you click the door.",
        "// Env: DOOR_PROJECT_DIR, DOOR_PROJECT_ID, DOOR_TITLE, DOOR_FILE",
        "",
        "console.log(`Hello from ${process.env.DOOR_TITLE}`);",
        "console.log(`cwd: ${process.cwd()}`);",
      ),
  },
  {
    key: "shell",
    label: "Shell chain",
    hint: "execSync, one by one",
    body: (title: string) =>
      lines(
        heading(title),
        'import { execSync } from "node:child_process";',
        "",
        "const run = (cmd) => {",
        "  console.log(`$ ${cmd}`);",
        '  execSync(cmd, { stdio: "inherit" });',
        "};",
        "",
        'run("git status --short");',
        'run("git log --oneline -5");',
      ),
  },
  {
    key: "http",
    label: "HTTP call",
    hint: "fetch + JSON",
    body: (title: string) =>
      lines(
        heading(title),
        'const res = await fetch("https://api.github.com/repos/nodejs/node");',
        "if (!res.ok) throw new Error(`HTTP ${res.status}`);",
        "",
        "const repo = await res.json();",
        "console.log(`${repo.full_name}: ${repo.stargazers_count} stars`);",
      ),
  },
] as const satisfies readonly ScriptTemplate[]);

/** The template for a key, or undefined for a key outside the table. */
export function scriptTemplate(key: string): ScriptTemplate | undefined {
  return SCRIPT_TEMPLATES.find((template) => template.key === key);
}
