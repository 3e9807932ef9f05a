// End to end: the flood child as a run. A project opener whose one foreground
// shell step runs the flood child is activated in the real window (UI from the
// dev server with React's production build, so the run engine and the views
// are the app's own), its lines go into the run registry, and the project
// page's run output panel (RunPanel, with its log view drawing at most once
// per animation frame) shows the run. The page's event-loop lag is probed
// meanwhile. Prints numbers beside the targets; asserts only that the run
// ended "done" with the last 800 lines, in order, and that the panel drew the
// last one.
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_FLOOD (the flood
// child), VEXA_BENCH_LINES (200000), VEXA_BENCH_REPS (3),
// VEXA_BENCH_REPORT (a file for the summary; standard output without it).
import { writeFileSync } from "node:fs";
import {
  launch,
  startDevServer,
  type Desktop,
} from "../ui/e2e/desktop/harness";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const reps = Number(process.env.VEXA_BENCH_REPS ?? 3);
const flood = process.env.VEXA_BENCH_FLOOD;
const KEPT = 800;

interface RunFlood {
  error?: string;
  status: string;
  problem: string; // what is wrong with the kept log, empty when nothing
  shown: string; // the last line the view drew
  ms: number; // activation to the run's "done"
  lags: number[]; // ms each 10 ms timer fired late
  changes: number; // registry changes
  draws: number; // DOM updates of the panel (mutation observer callbacks)
}

// Runs in the window, on the app's project page, whose run output panel
// shows every new run. A mutation observer counts the DOM updates of the
// panel. A 10 ms timer chain records how late each timer fires from just
// before the activation until the run is over.
const inPage = `
const [script, count, kept, doorId] = arguments;
const { activateDoor } = await import("/src/run/activate.ts");
const { getRegistry, runRegistry } = await import("/src/run/registry.ts");
const host = document.querySelector('aside[aria-label="Run output"]');
if (!host) throw new Error("the page shows no run output panel");
const r = { status: "", problem: "", shown: "", ms: 0, lags: [], changes: 0, draws: 0 };
const logView = () => host.querySelector("[role=log]");
const observer = new MutationObserver(() => r.draws++);
observer.observe(host, { childList: true, subtree: true, characterData: true });
let probing = true;
let due = 0;
const tick = () => {
  const now = performance.now();
  r.lags.push(Math.max(0, now - due));
  if (!probing) return;
  due = now + 10;
  setTimeout(tick, 10);
};
const door = {
  id: doorId, projectId: "bench", kind: "launch", title: "Flood",
  steps: [{ id: crypto.randomUUID(), kind: "shell", cmd: script }],
};
return await new Promise((done) => {
  let start = 0;
  let ended = false;
  const finish = (extra) => {
    probing = false;
    clearTimeout(guard);
    stop();
    // Let the panel draw the final state, then check what the registry kept.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const run = getRegistry().runs.find((run) => run.doorId === doorId);
      r.status = run?.status ?? "missing";
      const log = run?.log ?? [];
      const tail = log.slice(-kept);
      if (log.length !== kept) r.problem = log.length + " lines kept, not " + kept;
      for (let i = 0; i < tail.length && !r.problem; i++) {
        if (tail[i].text !== "line " + (count - kept + 1 + i)) r.problem = "line " + (i + 1) + " of the kept log is " + JSON.stringify(tail[i].text);
        else if (i > 0 && tail[i].id <= tail[i - 1].id) r.problem = "id " + tail[i].id + " follows " + tail[i - 1].id;
      }
      r.shown = logView()?.querySelector(".log-line:last-child")?.textContent ?? "";
      observer.disconnect();
      done(Object.assign(r, extra));
    }));
  };
  const stop = runRegistry.subscribe((registry) => {
    r.changes++;
    const run = registry.runs.find((run) => run.doorId === doorId);
    if (run && run.status !== "running" && !ended) {
      ended = true;
      r.ms = performance.now() - start;
      finish({});
    }
  });
  const guard = setTimeout(() => finish({ error: "the run did not end within 120 s" }), 120000);
  due = performance.now() + 10;
  setTimeout(tick, 10);
  start = performance.now();
  activateDoor(door).catch((error) => finish({ error: String(error) }));
});
`;

// The floor beside it, in the same window: the same flood to a page listener
// that only counts its lines (and checks their order), with the same lag probe.
const listenerFlood = `
const [script, count, procId] = arguments;
const host = window.__VEXA_HOST__;
return new Promise((done) => {
  const r = { received: 0, bad: 0, ms: 0, lags: [] };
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
  let start = 0;
  const finish = (extra) => {
    probing = false;
    clearTimeout(guard);
    for (const stop of stops) stop();
    done(Object.assign(r, extra));
  };
  const guard = setTimeout(() => finish({ error: "no exit event within 120 s" }), 120000);
  Promise.all([
    host.listen("door://log", (e) => {
      if (e.procId !== procId || e.stream !== "stdout") return;
      if (e.line !== "line " + ++r.received) r.bad++;
    }),
    host.listen("door://exit", (e) => {
      if (e.procId !== procId) return;
      r.ms = performance.now() - start;
      finish({ ok: r.received === count && r.bad === 0 && e.code === 0 });
    }),
  ]).then((unlisten) => {
    stops.push(...unlisten);
    start = performance.now();
    host.invoke("run_process", { procId, script }).catch((error) => finish({ error: String(error) }));
  });
});
`;

interface ListenerFlood {
  error?: string;
  ok?: boolean;
  ms: number;
  lags: number[];
}

test("flood as a run with its log drawn", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  if (lines < KEPT)
    throw new Error(`VEXA_BENCH_LINES must be at least ${KEPT}`);
  const script = `exec '${flood}' ${lines}`;
  const out: string[] = [];
  const rows: {
    rate: number;
    p50: number;
    p99: number;
    max: number;
    ok: boolean;
    floorRate: number;
    floorP99: number;
  }[] = [];
  let devServer: { close(): Promise<void> } | undefined;
  let desktop: Desktop | undefined;
  try {
    devServer = await startDevServer({ production: true });
    // Have the dev server transform the modules the window loads first, so
    // the window's first load fits the harness's wait on a busy machine.
    for (const path of [
      "/",
      "/src/main.tsx",
      "/src/views/runs/RunPanel.tsx",
      "/src/run/activate.ts",
    ])
      await (await fetch(`http://localhost:1420${path}`)).text();
    desktop = await launch({ dev: true });
    await desktop.driver.manage().setTimeouts({ script: 180_000 });
    out.push(
      `Run flood: ${fmt(lines)} lines as a project opener run, drawn by the run output panel (last ${KEPT} lines, taken in at most every 50 ms and drawn in the frame after), ${reps} runs after one warm-up`,
    );
    out.push(
      `  ${"run".padEnd(8)} ${"lines/s (activation to done)".padStart(30)}   lag p50 / p99 / max ms   registry changes   panel redraws   last ${KEPT} kept, in order   listener: lines/s, lag p99 ms`,
    );
    for (let round = 0; round <= reps; round++) {
      const f = await desktop.run<ListenerFlood>(
        listenerFlood,
        script,
        lines,
        `bench-listener-flood-${round}`,
      );
      const r = await desktop.run<RunFlood>(
        inPage,
        script,
        lines,
        KEPT,
        `bench-run-flood-${round}`,
      );
      const ok =
        !r.error &&
        r.status === "done" &&
        !r.problem &&
        r.shown === `line ${lines}`;
      const lags = [...r.lags].sort((a, b) => a - b);
      const row = {
        rate: lines / (r.ms / 1000),
        p50: quantile(lags, 0.5),
        p99: quantile(lags, 0.99),
        max: lags.at(-1) ?? 0,
        ok: ok && !f.error && f.ok === true,
        floorRate: lines / (f.ms / 1000),
        floorP99: quantile(
          [...f.lags].sort((a, b) => a - b),
          0.99,
        ),
      };
      const problem =
        r.error ??
        (r.status !== "done"
          ? `run ${r.status}`
          : r.problem || `the view shows ${JSON.stringify(r.shown)} last`);
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${fmt(row.rate).padStart(30)}   ${`${fmt(row.p50, 1)} / ${fmt(row.p99, 1)} / ${fmt(row.max, 1)}`.padStart(22)}   ${fmt(r.changes).padStart(16)}   ${fmt(r.draws).padStart(13)}   ${(ok ? "yes" : `NO: ${problem}`).padEnd(22)}   ${f.error ?? (f.ok ? `${fmt(row.floorRate)}, ${fmt(row.floorP99, 1)}` : "NO: lines lost or out of order")}`,
      );
      if (round > 0) rows.push(row);
    }
    const rate = median(rows.map((r) => r.rate));
    const p99 = median(rows.map((r) => r.p99));
    const floorRate = median(rows.map((r) => r.floorRate));
    out.push(
      `  median: ${fmt(rate)} lines/s activation to done, ${fmt(rate / floorRate, 2)}x the listener flood's ${fmt(floorRate)} (goal at least 0.5x)`,
    );
    out.push(
      `  median lag p99: ${fmt(p99, 1)} ms (goal at most 20 ms; the listener flood's ${fmt(median(rows.map((r) => r.floorP99)), 1)} ms); p50 ${fmt(median(rows.map((r) => r.p50)), 1)} ms, max ${fmt(median(rows.map((r) => r.max)), 1)} ms`,
    );
    out.push(
      `  last ${KEPT} lines kept with ids in order and drawn, every listener line in order: ${rows.every((r) => r.ok) ? "yes" : "NO"}`,
    );
  } finally {
    await desktop?.close();
    await devServer?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  // Completeness and order, not speed: a lost or reordered line makes the run fail.
  expect(rows.every((r) => r.ok)).toEqual(true);
});
