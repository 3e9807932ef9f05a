// The ports and load of each running run's processes, read from the host
// every 2 s while some view watches them: the TCP ports the run's process
// groups listen on, their CPU use since the last reading and their memory.
import { invoke, isDesktop, type ProcessStats } from "../host";
import { createStore } from "../state/createStore";
import { getRegistry, runProcs } from "./registry";

export interface RunLoad {
  ports: number[];
  /** Percent of one core since the last reading; null until there are two. */
  cpuPercent: number | null;
  rssBytes: number;
}

export const STATS_INTERVAL_MS = 2000;

const store = createStore<ReadonlyMap<string, RunLoad>>(new Map());
export const runLoads = { getState: store.getState, subscribe: store.subscribe };

// The last reading of each process, to turn CPU time into a share of a core.
let previous = new Map<string, { cpuMs: number; at: number }>();

let reading: Promise<void> | undefined;

/**
 * Reads the host once and files what it says under the runs. A call while a
 * reading is under way shares it: one request at a time, however slow the host.
 */
export function readRunLoads(): Promise<void> {
  reading ??= read().finally(() => {
    reading = undefined;
  });
  return reading;
}

async function read(): Promise<void> {
  const stats = await invoke("process_stats");
  const at = Date.now();
  const readings = new Map<string, { cpuMs: number; at: number }>();
  const loads = new Map<string, RunLoad>();
  for (const run of getRegistry().runs) {
    if (run.status !== "running") continue;
    const ports = new Set<number>();
    let cpuMs = 0;
    let cpuSpan = 0;
    let rssBytes = 0;
    let any = false;
    for (const procId of runProcs.get(run.id) ?? []) {
      const stat: ProcessStats | undefined = stats[procId];
      if (!stat) continue;
      any = true;
      stat.ports.forEach((port) => ports.add(port));
      rssBytes += stat.rssBytes;
      readings.set(procId, { cpuMs: stat.cpuMs, at });
      const before = previous.get(procId);
      if (before && at > before.at) {
        cpuMs += Math.max(0, stat.cpuMs - before.cpuMs);
        cpuSpan = Math.max(cpuSpan, at - before.at);
      }
    }
    if (!any) continue;
    loads.set(run.id, {
      ports: [...ports].sort((a, b) => a - b),
      cpuPercent: cpuSpan > 0 ? (cpuMs / cpuSpan) * 100 : null,
      rssBytes,
    });
  }
  previous = readings;
  store.setState(loads);
}

let watchers = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

// The next reading comes 2 s after the last one ended; a failed one is tried again then.
function schedule(): void {
  timer = setTimeout(() => {
    timer = undefined;
    void readRunLoads()
      .catch(() => undefined)
      .finally(() => {
        if (watchers > 0 && timer === undefined) schedule();
      });
  }, STATS_INTERVAL_MS);
}

/** Reads now and every 2 s until every watcher has called its returned stop. Desktop only. */
export function watchRunLoads(): () => void {
  if (!isDesktop) return () => undefined;
  watchers += 1;
  if (watchers === 1) {
    void readRunLoads().catch(() => undefined);
    if (timer === undefined) schedule();
  }
  let watching = true;
  return () => {
    if (!watching) return;
    watching = false;
    watchers -= 1;
    if (watchers === 0 && timer !== undefined) {
      clearTimeout(timer);
      timer = undefined;
    }
  };
}
