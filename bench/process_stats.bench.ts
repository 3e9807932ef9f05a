// What reading ports and load costs the host, in the real window: 10 live
// runs, each a process group of three (the login shell, the late server
// child listening on a port of its own, a sleep), and the page calling
// `process_stats` every 2 s, as the run panel does, for a fixed period. The
// host's CPU time over that period (from /proc of the app process) is printed
// beside the same period with the page idle and the same runs live; periods
// of the two kinds alternate. Checks that every call saw every run with its
// port; asserts nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_SERVER (the late server child),
// VEXA_BENCH_REPS (periods of each kind, 3), VEXA_BENCH_PERIOD_S (20),
// VEXA_BENCH_REPORT.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import {
  appProcesses,
  freePort,
  launch,
  type Desktop,
} from "../ui/e2e/desktop/harness";
import { fmt, median } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const reps = Number(process.env.VEXA_BENCH_REPS ?? 3);
const periodMs = Number(process.env.VEXA_BENCH_PERIOD_S ?? 20) * 1000;
const server = process.env.VEXA_BENCH_SERVER;
const RUNS = 10;
const EVERY_MS = 2000;

// Starts the runs and waits until each listens; answers an error or "".
const startRuns = `
const [scripts, ports] = arguments;
const host = window.__VEXA_HOST__;
try {
  for (let i = 0; i < scripts.length; i++)
    await host.invoke("run_process", { procId: "bench-stats-" + i, script: scripts[i] });
  for (const port of ports)
    if (!(await host.invoke("wait_for_port", { port, timeoutMs: 30000 }))) return "port " + port + " never listened";
  return "";
} catch (error) {
  return String(error);
}
`;

// For periodMs: with poll, calls process_stats at once and every 2 s; answers
// the calls, their round trips (ms) and the calls that missed a run or its port.
const period = `
const [periodMs, poll, everyMs, ports] = arguments;
const host = window.__VEXA_HOST__;
const r = { calls: 0, trips: [], incomplete: 0 };
const start = performance.now();
const pause = (ms) => new Promise((done) => setTimeout(done, Math.max(0, ms)));
if (poll) {
  for (let at = start; at < start + periodMs; at += everyMs) {
    await pause(at - performance.now());
    const asked = performance.now();
    const stats = await host.invoke("process_stats");
    r.trips.push(performance.now() - asked);
    r.calls++;
    if (!ports.every((port, i) => stats["bench-stats-" + i]?.ports?.includes(port))) r.incomplete++;
  }
}
await pause(start + periodMs - performance.now());
return r;
`;

// Stops the runs and waits for their exits.
const stopRuns = `
const [count] = arguments;
const host = window.__VEXA_HOST__;
const left = new Set(Array.from({ length: count }, (_, i) => "bench-stats-" + i));
await new Promise(async (done) => {
  const stop = await host.listen("door://exit", (e) => { left.delete(e.procId); if (left.size === 0) { stop(); done(); } });
  for (const procId of left) host.invoke("kill_process", { procId });
  setTimeout(done, 15000);
});
`;

// CPU time (ns) each of the process's threads has run, from their schedstat:
// finer than the 10 ms ticks of stat.
function threadCpu(pid: number): Map<string, number> {
  const ns = new Map<string, number>();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const line = readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8");
      ns.set(task, Number(line.split(" ")[0]));
    } catch {
      // ended meanwhile
    }
  }
  return ns;
}

// CPU time (ms) the process ran between two readings: what each thread alive
// at the second ran since the first (all of it for a thread started since).
// A thread that ended in between is left out (so an idle pool thread that
// ends cannot make the figure negative).
function cpuMsBetween(
  before: Map<string, number>,
  after: Map<string, number>,
): number {
  let ns = 0;
  for (const [task, value] of after) ns += value - (before.get(task) ?? 0);
  return ns / 1e6;
}

interface Period {
  calls: number;
  trips: number[];
  incomplete: number;
}

test("reading ports and load of 10 live runs", async () => {
  if (!server)
    throw new Error(
      "VEXA_BENCH_SERVER must name the late server child (bench/run sets it)",
    );
  const out: string[] = [];
  const problems: string[] = [];
  const idle: number[] = [];
  const polled: number[] = [];
  const trips: number[] = [];
  const perCall: number[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: periodMs + 60_000 });
    const [pid] = appProcesses(desktop.home);
    if (!pid) throw new Error("the app's process was not found");
    const ports: number[] = [];
    while (ports.length < RUNS) {
      const port = await freePort();
      if (!ports.includes(port)) ports.push(port);
    }
    const started = await desktop.run<string>(
      startRuns,
      ports.map((port) => `'${server}' ${port} & sleep 100000 & wait`),
      ports,
    );
    if (started) throw new Error(`the runs did not start: ${started}`);
    const measure = async (poll: boolean, ms: number) => {
      const before = threadCpu(pid);
      const r = await desktop!.run<Period>(period, ms, poll, EVERY_MS, ports);
      return { ...r, hostMs: cpuMsBetween(before, threadCpu(pid)) };
    };
    // Warm-up: a few calls, not counted.
    await measure(true, 3 * EVERY_MS);
    out.push(
      `Ports and load: ${RUNS} live runs (3 processes each, one listening port), process_stats every ${EVERY_MS / 1000} s, ${reps} periods of ${fmt(periodMs / 1000)} s each way after a warm-up`,
    );
    out.push(
      `  ${"period".padEnd(8)} ${"host CPU idle".padStart(14)} ${"host CPU polling".padStart(17)} ${"above idle".padStart(11)}   calls   round trip ms median / max`,
    );
    const pct = (ms: number) => (ms / periodMs) * 100;
    for (let rep = 1; rep <= reps; rep++) {
      const got: Record<string, Awaited<ReturnType<typeof measure>>> = {};
      for (const poll of rep % 2 ? [false, true] : [true, false])
        got[String(poll)] = await measure(poll, periodMs);
      const quiet = got["false"]!;
      const busy = got["true"]!;
      idle.push(pct(quiet.hostMs));
      polled.push(pct(busy.hostMs));
      trips.push(...busy.trips);
      perCall.push((busy.hostMs - quiet.hostMs) / Math.max(1, busy.calls));
      if (busy.incomplete)
        problems.push(
          `${busy.incomplete} of ${busy.calls} calls missed a run or its port`,
        );
      const sorted = [...busy.trips].sort((a, b) => a - b);
      out.push(
        `  ${String(rep).padEnd(8)} ${`${fmt(pct(quiet.hostMs), 2)} %`.padStart(14)} ${`${fmt(pct(busy.hostMs), 2)} %`.padStart(17)} ${`${fmt(pct(busy.hostMs - quiet.hostMs), 2)} %`.padStart(11)}   ${String(busy.calls).padStart(5)}   ${`${fmt(median(sorted), 1)} / ${fmt(sorted.at(-1) ?? 0, 1)}`.padStart(26)}`,
      );
    }
    const above = median(polled) - median(idle);
    out.push(
      `  median: idle ${fmt(median(idle), 2)} %, polling ${fmt(median(polled), 2)} % of one core: ${fmt(above, 2)} % above idle (goal at most 1 %: ${fmt(above, 2)}x the goal);` +
        ` ${fmt(median(perCall), 2)} ms of host CPU a call, round trip median ${fmt(median(trips), 1)} ms`,
    );
    out.push(
      `  every call saw every run and its port: ${problems.length === 0 ? "yes" : `NO: ${problems.join("; ")}`}`,
    );
    await desktop.run(stopRuns, RUNS);
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(problems).toEqual([]);
});
