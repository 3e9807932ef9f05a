// End to end: four runs flooding at once, drawn together in the run panel's
// "All output", beside one run flooding alone with its own log drawn. The
// real window runs the app's own modules from the dev server (React's
// production build). A project of four doors, each a project opener whose one
// foreground shell step runs the flood child, is added to the door store and
// shown; each round first activates one door with the panel showing its run
// (the floor), then all four with the panel showing one of them (what four
// floods cost the page without the combined view), then all four with the
// panel showing "All output". The page's
// event-loop lag is probed meanwhile. Prints numbers beside the targets;
// asserts only that every run ended "done" with its last 800 lines in order
// and that the view drew the last line that arrived.
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_FLOOD (the flood
// child), VEXA_BENCH_LINES (200000, per run), VEXA_BENCH_REPS (3),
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
const RUNS = 4;

interface Flood {
  error?: string;
  problem: string; // what is wrong with the runs or the view, empty when nothing
  heading: string; // the panel's heading once drawn
  ms: number; // first activation to the last run's "done"
  lags: number[]; // ms each 10 ms timer fired late
  changes: number; // registry changes
}

// Adds the project and its doors once, and shows its page.
const setUp = `
const [script, count] = arguments;
const { doorStore } = await import("/src/doors/store.ts");
let project = doorStore.getDocument().projects.find((p) => p.title === "Bench");
if (!project) {
  project = doorStore.addProject({ title: "Bench" });
  for (let i = 1; i <= ${RUNS}; i++) {
    doorStore.addDoor({
      projectId: project.id, kind: "launch", title: "Flood " + i,
      steps: [{ id: crypto.randomUUID(), kind: "shell", cmd: script }],
    });
  }
}
location.hash = "#/p/" + project.id;
return project.id;
`;

// Activates the first \`n\` doors of the project at once; with \`all\`, the
// panel then shows "All output". Resolves once every run is over and the
// panel has drawn the end.
const inPage = `
const [projectId, n, all, count, kept] = arguments;
const { activateDoor } = await import("/src/run/activate.ts");
const { doorStore } = await import("/src/doors/store.ts");
const { getRegistry, runRegistry, runSelections } = await import("/src/run/registry.ts");
const { showAllOutput } = await import("/src/state/runPanel.ts");
const panel = document.querySelector('aside[aria-label="Run output"]');
if (!panel) throw new Error("the page shows no run output panel");
const doc = doorStore.getDocument();
const project = doc.projects.find((p) => p.id === projectId);
const doors = doc.doors.filter((d) => d.projectId === projectId).slice(0, n);
const r = { problem: "", heading: "", ms: 0, lags: [], changes: 0 };
let probing = true;
let due = 0;
const tick = () => {
  const now = performance.now();
  r.lags.push(Math.max(0, now - due));
  if (!probing) return;
  due = now + 10;
  setTimeout(tick, 10);
};
return await new Promise((done) => {
  const ids = new Set();
  let start = 0;
  let ended = false;
  const finish = (extra) => {
    probing = false;
    clearTimeout(guard);
    stop();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const runs = getRegistry().runs.filter((run) => ids.has(run.id));
      let last = null;
      for (const run of runs) {
        const log = run.log;
        if (run.status !== "done") r.problem ||= run.title + " " + run.status;
        if (log.length !== kept) r.problem ||= run.title + ": " + log.length + " lines kept, not " + kept;
        for (let i = 0; i < log.length && !r.problem; i++) {
          if (log[i].text !== "line " + (count - kept + 1 + i)) r.problem = run.title + ": line " + (i + 1) + " of the kept log is " + JSON.stringify(log[i].text);
          else if (i > 0 && log[i].id <= log[i - 1].id) r.problem = run.title + ": id " + log[i].id + " follows " + log[i - 1].id;
        }
        const end = log.at(-1);
        if (end && (!last || end.id > last.id)) last = { id: end.id, text: end.text, title: run.title };
      }
      r.heading = panel.querySelector(".run-head .eyebrow")?.textContent ?? "";
      // The live view (a finished single run shows its file over it, read back a page at a time).
      const view = panel.querySelector("[role=log]");
      const row = view?.querySelector(".log-line:last-child");
      const shown = row ? (row.querySelector(".log-from")?.textContent ?? "") + "|" + row.lastChild.textContent : "";
      // All output ends with the last line that arrived; a run shown alone, with its own last line.
      const selected = getRegistry().runs.find((run) => run.id === getRegistry().selectedId);
      const end = all ? last : { title: "", text: selected?.log.at(-1)?.text ?? "" };
      const wanted = (all ? end?.title ?? "" : "") + "|" + (end?.text ?? "");
      if (!r.problem && shown !== wanted) r.problem = "the view shows " + JSON.stringify(shown) + " last, not " + JSON.stringify(wanted);
      done(Object.assign(r, extra));
    }));
  };
  const stop = runRegistry.subscribe((registry) => {
    r.changes++;
    const runs = registry.runs.filter((run) => ids.has(run.id));
    if (!ended && runs.length === n && runs.every((run) => run.status !== "running")) {
      ended = true;
      r.ms = performance.now() - start;
      finish({});
    }
  });
  const guard = setTimeout(() => finish({ error: "the runs did not end within 240 s" }), 240000);
  due = performance.now() + 10;
  setTimeout(tick, 10);
  start = performance.now();
  Promise.all(doors.map((door) => activateDoor(door, project).then(() => undefined)))
    .catch((error) => finish({ error: String(error) }));
  for (const run of getRegistry().runs.slice(0, n)) ids.add(run.id);
  if (all) showAllOutput(runSelections.getState());
});
`;

test("four floods drawn together in All output", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  if (lines < KEPT)
    throw new Error(`VEXA_BENCH_LINES must be at least ${KEPT}`);
  const script = `exec '${flood}' ${lines}`;
  const out: string[] = [];
  const rows: {
    one: number;
    oneP99: number;
    single: number;
    singleP99: number;
    four: number;
    p99: number;
    max: number;
    ok: boolean;
  }[] = [];
  let devServer: { close(): Promise<void> } | undefined;
  let desktop: Desktop | undefined;
  try {
    devServer = await startDevServer({ production: true });
    for (const path of [
      "/",
      "/src/main.tsx",
      "/src/views/runs/RunPanel.tsx",
      "/src/run/activate.ts",
    ])
      await (await fetch(`http://localhost:1420${path}`)).text();
    desktop = await launch({ dev: true });
    await desktop.driver.manage().setTimeouts({ script: 300_000 });
    const projectId = await desktop.run<string>(setUp, script, lines);
    out.push(
      `All output: ${RUNS} runs of ${fmt(lines)} lines each at once, drawn together in "All output", against one such run drawn alone, ${reps} rounds after one warm-up`,
    );
    out.push(
      `  ${"round".padEnd(8)} ${"one run: lines/s, lag p99".padStart(26)}   ${"four, one shown: lines/s, lag p99".padStart(34)}   ${"four in All output: lines/s".padStart(28)}   lag p50 / p99 / max ms   ratios   runs kept and drawn`,
    );
    for (let round = 0; round <= reps; round++) {
      const one = await desktop.run<Flood>(
        inPage,
        projectId,
        1,
        false,
        lines,
        KEPT,
      );
      const single = await desktop.run<Flood>(
        inPage,
        projectId,
        RUNS,
        false,
        lines,
        KEPT,
      );
      const four = await desktop.run<Flood>(
        inPage,
        projectId,
        RUNS,
        true,
        lines,
        KEPT,
      );
      const lags = [...four.lags].sort((a, b) => a - b);
      const problem =
        one.error ??
        single.error ??
        four.error ??
        (one.problem ||
          single.problem ||
          four.problem ||
          (four.heading !== "All output" ? `heading ${four.heading}` : ""));
      const row = {
        one: lines / (one.ms / 1000),
        oneP99: quantile(
          [...one.lags].sort((a, b) => a - b),
          0.99,
        ),
        single: (RUNS * lines) / (single.ms / 1000),
        singleP99: quantile(
          [...single.lags].sort((a, b) => a - b),
          0.99,
        ),
        four: (RUNS * lines) / (four.ms / 1000),
        p99: quantile(lags, 0.99),
        max: lags.at(-1) ?? 0,
        ok: problem === "",
      };
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${`${fmt(row.one)}, ${fmt(row.oneP99, 1)}`.padStart(26)}   ${`${fmt(row.single)}, ${fmt(row.singleP99, 1)}`.padStart(34)}   ${fmt(row.four).padStart(28)}   ${`${fmt(quantile(lags, 0.5), 1)} / ${fmt(row.p99, 1)} / ${fmt(row.max, 1)}`.padStart(22)}   ${`${fmt(row.four / row.one, 2)}, ${fmt(row.four / row.single, 2)}`.padStart(6)}   ${row.ok ? "yes" : `NO: ${problem}`}`,
      );
      if (round > 0) rows.push(row);
    }
    const one = median(rows.map((r) => r.one));
    const single = median(rows.map((r) => r.single));
    const four = median(rows.map((r) => r.four));
    out.push(
      `  median: ${fmt(four)} lines/s for four in All output, ${fmt(four / one, 2)}x one drawn run's ${fmt(one)} (goal at least 0.8x), ${fmt(four / single, 2)}x the same four with one of them shown (${fmt(single)})`,
    );
    out.push(
      `  median lag p99: ${fmt(median(rows.map((r) => r.p99)), 1)} ms (goal at most 20 ms; one drawn run's ${fmt(median(rows.map((r) => r.oneP99)), 1)} ms, four with one shown ${fmt(median(rows.map((r) => r.singleP99)), 1)} ms)`,
    );
    out.push(
      `  every run's last ${KEPT} lines kept in order, the last line drawn: ${rows.every((r) => r.ok) ? "yes" : "NO"}`,
    );
  } finally {
    await desktop?.close();
    await devServer?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(rows.every((r) => r.ok)).toEqual(true);
});
