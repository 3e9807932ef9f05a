// Which found commands start a server that keeps running, and the port an
// opener waits for: the one the command states, else the usual port of a
// development server it runs. The table of those servers is kept here only.

interface DevServer {
  /** The program, by the last segment of its path ("bin/rails" is "rails"). */
  readonly tool: string;
  /** The word after the program that starts the server; null for none (an option or nothing follows). */
  readonly subcommands: readonly (string | null)[];
  readonly port: number;
}

/** Development servers and the port each listens on unless told another. */
export const DEV_SERVERS: readonly DevServer[] = [
  { tool: "vite", subcommands: [null, "dev", "serve"], port: 5173 },
  { tool: "vite", subcommands: ["preview"], port: 4173 },
  { tool: "next", subcommands: [null, "dev", "start"], port: 3000 },
  { tool: "astro", subcommands: ["dev", "preview"], port: 4321 },
  { tool: "remix", subcommands: ["dev"], port: 3000 },
  { tool: "nuxt", subcommands: ["dev"], port: 3000 },
  { tool: "ng", subcommands: ["serve"], port: 4200 },
  { tool: "react-scripts", subcommands: ["start"], port: 3000 },
  { tool: "gatsby", subcommands: ["develop"], port: 8000 },
  { tool: "manage.py", subcommands: ["runserver"], port: 8000 },
  { tool: "django-admin", subcommands: ["runserver"], port: 8000 },
  { tool: "rails", subcommands: ["server", "s"], port: 3000 },
  { tool: "artisan", subcommands: ["serve"], port: 8000 },
  { tool: "flask", subcommands: ["run"], port: 5000 },
  { tool: "hugo", subcommands: ["server", "serve"], port: 1313 },
  { tool: "jekyll", subcommands: ["serve", "s"], port: 4000 },
];

// Programs that start the program named after them (with their own options
// and a word such as "exec" or "run" between).
const LAUNCHERS = new Set([
  ...["npx", "bunx", "pnpx", "npm", "pnpm", "yarn", "bun", "exec", "env", "cross-env", "nohup", "time"],
  ...["python", "python3", "php", "bundle", "pipenv", "poetry", "uv"],
]);
const LAUNCHER_WORDS = new Set(["exec", "run", "x"]);
const ASSIGNMENT = /^[A-Za-z_][A-Za-z0-9_]*=/;
// A make or shell variable standing for a program: "$(PYTHON) manage.py runserver".
const VARIABLE = /^\$[({]/;

const unquote = (word: string) => word.replace(/^["']+|["']+$/g, "");
const lastSegment = (word: string) => word.slice(word.lastIndexOf("/") + 1);

/** The development server a command line runs, if it runs one of the table's. */
export function devServerOf(command: string): DevServer | undefined {
  for (const part of command.split(/&&|\|\||[;|&\n()]/)) {
    const words = part.trim().split(/\s+/).map(unquote).filter(Boolean);
    let at = 0;
    let launched = false;
    while (at < words.length) {
      const word = words[at]!;
      const launcher = LAUNCHERS.has(word);
      if (!(launcher || ASSIGNMENT.test(word) || VARIABLE.test(word))) {
        if (!launched || !(word.startsWith("-") || LAUNCHER_WORDS.has(word))) break;
      }
      launched ||= launcher;
      at++;
    }
    if (at >= words.length) continue;
    const tool = lastSegment(words[at]!);
    const next = words[at + 1];
    const subcommand = next === undefined || next.startsWith("-") ? null : next;
    const server = DEV_SERVERS.find((row) => row.tool === tool && row.subcommands.includes(subcommand));
    if (server) return server;
  }
  return undefined;
}

// Where a command states its port: "--port 4000", "--port=4000", "-p 4000",
// "PORT=4000", and a development server's "runserver 0.0.0.0:8001".
const STATED_PORT = [
  /(?:^|\s)--port(?:=|\s+)(\S+)/,
  /(?:^|\s)-p(?:=|\s+)(\S+)/,
  /(?:^|[\s;&|(])PORT=(\S*)/,
  /(?:^|\s)runserver\s+(?:[^\s:-][^\s:]*:)?(\d+)(?=\s|$)/,
];

/** The port the command states: a number, null when it names one by a variable, undefined when it states none. */
export function statedPort(command: string): number | null | undefined {
  for (const pattern of STATED_PORT) {
    const match = pattern.exec(command);
    if (!match) continue;
    const value = unquote(match[1]!);
    const port = /^\d{1,5}$/.test(value) ? Number(value) : NaN;
    return port >= 1 && port <= 65535 ? port : null;
  }
  return undefined;
}

export interface ServerStep {
  readonly background: boolean;
  readonly waitPort?: number;
}

/**
 * How the shell step of a found command runs: in the background when it is
 * named as a server (`named`) or runs a known development server, waiting
 * for the port it states, else for that server's usual port.
 */
export function serverStep(command: string, named: boolean): ServerStep {
  const server = devServerOf(command);
  if (!named && !server) return { background: false };
  const stated = statedPort(command);
  if (stated !== undefined) return stated === null ? { background: true } : { background: true, waitPort: stated };
  return server ? { background: true, waitPort: server.port } : { background: true };
}
