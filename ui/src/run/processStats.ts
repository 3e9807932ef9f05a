// The ports and load of each running run's processes, read from the host
// every 2 s while some view watches them: the TCP ports the run's process
// groups listen on, their CPU use since the last reading and their memory.
// A watched reading is shown on the beat after it (with the pulsing dots, in
// one frame), so the load shown is at most one beat old.
import { invoke, isDesktop, type ProcessStats } from "../host";
import { beatClock } from "../state/clock";
import { createStore } from "../state/createStore";
import { getRegistry, runProcs } from "./registry";

export interface RunLoad {
  ports: number[];
  /** Percent of one core since the last reading; null until there are two. */
  cpuPercent: number | null;
  rssBytes: number;
}

const store = createStore<ReadonlyMap<string, RunLoad>>(new Map());
export const runLoads = { getState: store.getState, subscribe: store.subscribe };

// The last reading of each process, to turn CPU time into a share of a core.
let previous = new Map<string, { cpuMs: number; at: number }>();

let reading: Promise<ReadonlyMap<string, RunLoad>> | undefined;
// The reading taken since the last beat, shown on the next one.
let held: ReadonlyMap<string, RunLoad> | undefined;

// One request at a time, however slow the host: a call while a reading is
// under way shares it.
function read(): Promise<ReadonlyMap<string, RunLoad>> {
  reading ??= readHost().finally(() => {
    reading = undefined;
  });
  return reading;
}

/** Reads the host once and files what it says under the runs at once. */
export async function readRunLoads(): Promise<void> {
  const loads = await read();
  held = undefined;
  store.setState(loads);
}

async function readHost(): Promise<ReadonlyMap<string, RunLoad>> {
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
  return loads;
}

let watchers = 0;
let stopBeat: (() => void) | undefined;

// Each beat shows the reading held and asks for the next; a failed one is tried again on the next beat.
// A reading with the first load of a run is shown at once, so a new run's ports do not wait a beat.
function onBeat(): void {
  if (held) store.setState(held);
  held = undefined;
  if (reading) return;
  void read()
    .then((loads) => {
      if (!stopBeat) return;
      const shown = store.getState();
      if ([...loads.keys()].some((runId) => !shown.has(runId))) store.setState(loads);
      else held = loads;
    })
    .catch(() => undefined);
}

/** Reads now and on every beat until every watcher has called its returned stop. Desktop only. */
export function watchRunLoads(): () => void {
  if (!isDesktop) return () => undefined;
  watchers += 1;
  if (watchers === 1) {
    void readRunLoads().catch(() => undefined);
    stopBeat = beatClock.subscribe(onBeat);
  }
  let watching = true;
  return () => {
    if (!watching) return;
    watching = false;
    watchers -= 1;
    if (watchers > 0) return;
    stopBeat?.();
    stopBeat = undefined;
    held = undefined;
  };
}
