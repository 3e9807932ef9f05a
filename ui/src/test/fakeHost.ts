// A strict stand-in for the desktop host in unit tests: an in-memory file
// system behind the file commands, and a failure for any call it does not
// know. Install it before importing the modules under test.
import { vi } from "vitest";
import type { HostBridge } from "../host";

export interface FakeHost {
  bridge: HostBridge;
  files: Map<string, string>;
  /** Paths whose reads fail with this message (e.g. bytes that are not UTF-8). */
  unreadable: Map<string, string>;
  /** Paths whose writes fail with this message. */
  unwritable: Map<string, string>;
  settingsDataFile: string | null;
  writes: Array<{ path: string; contents: string }>;
  /** Holds every write until released, to test what happens while one is in flight. */
  holdWrites(): () => void;
}

export const APP_DATA = "/home/me/.local/share/dev.vexa.home";

export function createFakeHost(): FakeHost {
  let held: Array<() => void> | null = null;
  const host: FakeHost = {
    files: new Map(),
    unreadable: new Map(),
    unwritable: new Map(),
    settingsDataFile: null,
    writes: [],
    holdWrites() {
      held = [];
      return () => {
        const release = held ?? [];
        held = null;
        release.forEach((go) => go());
      };
    },
    bridge: undefined as unknown as HostBridge,
  };
  const expand = (path: string) => (path.startsWith("~/") ? `/home/me/${path.slice(2)}` : path);
  const dataFile = () => (host.settingsDataFile ? expand(host.settingsDataFile) : `${APP_DATA}/doors.json`);
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    app_data_dir: () => APP_DATA,
    data_file: () => dataFile(),
    set_data_file: ({ path }) => {
      host.settingsDataFile = typeof path === "string" && path.trim() ? path : null;
      return dataFile();
    },
    scripts_dir: ({ projectId }) => `${APP_DATA}/scripts/${String(projectId).replace(/[^A-Za-z0-9_-]/g, "-")}`,
    read_text_file: ({ path }) => {
      const file = expand(String(path));
      const failure = host.unreadable.get(file);
      if (failure) throw `Could not read ${file}: ${failure}`;
      return host.files.get(file) ?? null;
    },
    write_text_file: async ({ path, contents }) => {
      const file = expand(String(path));
      if (held) await new Promise<void>((go) => held!.push(go));
      const failure = host.unwritable.get(file);
      if (failure) throw `Could not write ${file}.tmp: ${failure}`;
      host.files.set(file, String(contents));
      host.writes.push({ path: file, contents: String(contents) });
      return null;
    },
  };
  const unexpected = (name: string) => () => {
    throw new Error(`unexpected host call: ${name}`);
  };
  host.bridge = {
    platform: "linux",
    titleBarInset: 16,
    invoke: vi.fn(async (command: string, args?: object) => {
      const run = commands[command];
      if (!run) throw new Error(`unexpected host command: ${command}`);
      return run((args ?? {}) as Record<string, unknown>);
    }),
    listen: vi.fn(unexpected("listen")),
    pickPath: vi.fn(unexpected("pickPath")),
    homeDir: vi.fn(async () => "/home/me"),
    openUrl: vi.fn(unexpected("openUrl")),
    openPath: vi.fn(unexpected("openPath")),
    httpPost: vi.fn(unexpected("httpPost")),
  };
  return host;
}
