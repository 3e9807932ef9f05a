// End to end: the flood child through the real window's bridge to a page
// listener. Every "door://log" line must arrive, in order, before
// "door://exit"; the page's event-loop lag is probed meanwhile. Prints
// numbers beside the targets; asserts nothing about speed.
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_FLOOD (the flood
// child), VEXA_BENCH_LINES (200000), VEXA_BENCH_REPS (3),
// VEXA_BENCH_REPORT (a file for the summary; standard output without it).
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const reps = Number(process.env.VEXA_BENCH_REPS ?? 3);
const flood = process.env.VEXA_BENCH_FLOOD;

interface Flood {
  error?: string;
  received: number;
  firstBad: number; // 1-based index of the first line out of order, 0 when none
  stderrLines: number;
  code: number | null;
  start: number; // performance.now() just before invoke
  firstAt: number; // first line handled
  lastAt: number; // last line handled
  end: number; // door://exit handled
  lags: number[]; // ms each 10 ms timer fired late
  deliveries: number; // script evaluations that carried lines
  biggest: number; // most lines in one delivery
}

// Runs in the window. A 10 ms timer chain records how late each timer fires
// (the page's event-loop lag) from just before the call until the exit event.
const inPage = `
const [script, count, procId] = arguments;
const host = window.__VEXA_HOST__;
return new Promise((done) => {
  const r = { received: 0, firstBad: 0, stderrLines: 0, code: null, start: 0, firstAt: 0, lastAt: 0, end: 0, lags: [], deliveries: 0, biggest: 0 };
  // One delivery is one script evaluation: its handlers run back to back, and
  // a microtask queued by the first runs only after the last.
  let inDelivery = 0;
  const closeDelivery = () => { r.biggest = Math.max(r.biggest, inDelivery); inDelivery = 0; };
  let probing = true;
  let due = performance.now() + 10;
  const tick = () => {
    const now = performance.now();
    r.lags.push(Math.max(0, now - due));
    if (!probing) return;
    due = now + 10;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  const stops = [];
  const finish = (extra) => {
    probing = false;
    clearTimeout(guard);
    for (const stop of stops) stop();
    done(Object.assign(r, extra));
  };
  const guard = setTimeout(() => finish({ error: "no exit event within 120 s" }), 120000);
  Promise.all([
    host.listen("door://log", (e) => {
      if (e.procId !== procId) return;
      if (e.stream !== "stdout") { r.stderrLines++; return; }
      if (inDelivery++ === 0) { r.deliveries++; queueMicrotask(closeDelivery); }
      const n = ++r.received;
      if (n === 1) r.firstAt = performance.now();
      if (r.firstBad === 0 && e.line !== "line " + n) r.firstBad = n;
      if (n === count) r.lastAt = performance.now();
    }),
    host.listen("door://exit", (e) => {
      if (e.procId !== procId) return;
      r.end = performance.now();
      finish({ code: e.code });
    }),
  ]).then((unlisten) => {
    stops.push(...unlisten);
    r.start = performance.now();
    host.invoke("run_process", { procId, script }).catch((error) => finish({ error: String(error) }));
  });
});
`;

// CPU time (ms, 10 ms ticks) of the app process started under `home` and of
// its WebKit web process, read from /proc: where the flood's work is done.
function cpu(home: string): { host: number; web: number } {
  const out = { host: 0, web: 0 };
  const stat = (pid: string) => {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
      .replace(/^.*\) /, "")
      .split(" ");
    return {
      ppid: fields[1]!,
      ms: (Number(fields[11]) + Number(fields[12])) * 10,
      comm: readFileSync(`/proc/${pid}/comm`, "utf8").trim(),
    };
  };
  const all = new Map<string, ReturnType<typeof stat>>();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      all.set(pid, stat(pid));
    } catch {
      // gone meanwhile
    }
  }
  for (const [pid, info] of all) {
    if (info.comm !== "vexa-home") continue;
    try {
      if (
        !readFileSync(`/proc/${pid}/environ`, "utf8")
          .split("\0")
          .includes(`HOME=${home}`)
      )
        continue;
    } catch {
      continue;
    }
    out.host += info.ms;
    for (const child of all.values())
      if (child.ppid === pid && child.comm.startsWith("WebKitWebProces"))
        out.web += child.ms;
  }
  return out;
}

test("flood through the window", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  const script = `exec '${flood}' ${lines}`;
  const out: string[] = [];
  const rows: {
    total: number;
    stream: number;
    p50: number;
    p99: number;
    max: number;
    ok: boolean;
  }[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: 180_000 });
    out.push(
      `End to end: ${fmt(lines)} lines through the window to a page listener, ${reps} runs after one warm-up`,
    );
    out.push(
      `  ${"run".padEnd(8)} ${"lines/s (call to exit)".padStart(24)} ${"lines/s (first to last line)".padStart(30)}   lag p50 / p99 / max ms   deliveries (most lines)   CPU ms host / web   in order`,
    );
    for (let round = 0; round <= reps; round++) {
      const before = cpu(desktop.home);
      const r = await desktop.run<Flood>(
        inPage,
        script,
        lines,
        `bench-flood-${round}`,
      );
      const after = cpu(desktop.home);
      const ok =
        !r.error && r.received === lines && r.firstBad === 0 && r.code === 0;
      const lags = [...r.lags].sort((a, b) => a - b);
      const row = {
        total: lines / ((r.end - r.start) / 1000),
        stream: (lines - 1) / ((r.lastAt - r.firstAt) / 1000),
        p50: quantile(lags, 0.5),
        p99: quantile(lags, 0.99),
        max: lags.at(-1) ?? 0,
        ok,
      };
      const problem =
        r.error ??
        (r.received !== lines
          ? `${r.received} of ${lines} lines`
          : r.firstBad
            ? `line ${r.firstBad} out of order`
            : r.code !== 0
              ? `exit code ${r.code}`
              : "");
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${fmt(row.total).padStart(24)} ${fmt(row.stream).padStart(30)}   ${`${fmt(row.p50, 1)} / ${fmt(row.p99, 1)} / ${fmt(row.max, 1)}`.padStart(22)}   ${`${fmt(r.deliveries)} (${fmt(r.biggest)})`.padStart(23)}   ${`${fmt(after.host - before.host)} / ${fmt(after.web - before.web)}`.padStart(17)}   ${ok ? "yes" : `NO: ${problem}`}`,
      );
      if (round > 0) rows.push(row);
    }
    const total = median(rows.map((r) => r.total));
    const p99 = median(rows.map((r) => r.p99));
    out.push(
      `  median: ${fmt(total)} lines/s call to exit (target at least 500,000: ${fmt(total / 500_000, 2)}x the target);` +
        ` ${fmt(median(rows.map((r) => r.stream)))} lines/s first to last line`,
    );
    out.push(
      `  median lag p99: ${fmt(p99, 1)} ms (target at most 50 ms); p50 ${fmt(median(rows.map((r) => r.p50)), 1)} ms, max ${fmt(median(rows.map((r) => r.max)), 1)} ms`,
    );
    out.push(
      `  every line arrived, in order: ${rows.every((r) => r.ok) ? "yes" : "NO"}`,
    );
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  // Faithfulness, not speed: a lost or reordered line makes the run fail.
  expect(rows.every((r) => r.ok)).toEqual(true);
});
