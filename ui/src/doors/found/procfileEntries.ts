// The entries of a Procfile ("name: command" lines), each run as written and
// each a service that keeps running. Comments, blank lines and lines that are
// no entry are passed over.
import { serverStep } from "./devServers";
import type { FoundCommand } from "./foundCommand";

const ENTRY = /^([A-Za-z0-9_-]+):\s*(.*?)\s*$/;

/** The Procfile's entries in file order; a name written twice counts once, the first time. */
export function procfileEntries(text: string): FoundCommand[] {
  const entries = new Map<string, FoundCommand>();
  for (const line of text.split(/\r?\n/)) {
    const match = ENTRY.exec(line.trim());
    if (!match || !match[2] || entries.has(match[1]!)) continue;
    const [, name, cmd] = match as unknown as [string, string, string];
    entries.set(name, { name, cmd, ...serverStep(cmd, true) });
  }
  return [...entries.values()];
}
