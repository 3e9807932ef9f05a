// A past run of 1,000,000 lines (about 50 MB) in the real window. Its log
// file is written straight into the data folder's runs/, in the run log's
// record format, and linked under several run ids, so that every first read
// meets a file the host has not read yet (the system's file cache is warm for
// all of them: the file was just written). Measured:
//
// - from the page, reading windows of the file and searching it, timed from
//   the call to the answer;
// - in the run panel, choosing the run in "Earlier runs" (a first start of
//   the app puts the run history in the page's storage), timed from the click
//   to the first frame that shows the log's last line with no row pending;
//
// each with the page's event-loop lag meanwhile (the 10 ms timer chain of the
// flood benchmarks), and the host's resident memory beside its idle figure.
// Checks every answer and every drawn log; asserts nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_REPS (runs of each, 5),
// VEXA_BENCH_REPORT.
import {
  closeSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  appProcesses,
  identifier,
  launch,
  type Desktop,
} from "../ui/e2e/desktop/harness";
// @ts-expect-error: a plain script without type declarations
import { bigDocument } from "./big_document.mjs";
import { fmt, median } from "./stats";

declare const test: (
  name: string,
  body: () => Promise<void>,
  timeoutMs: number,
) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const reps = Number(process.env.VEXA_BENCH_REPS ?? 5);
const LINES = 1_000_000;
const WINDOW = 800; // the lines the run panel keeps of a run, and reads of a past one
const PLAIN = "checkout failed"; // on every 50,000th line: 20 of them
const REGEX = "timeout after \\d+ ms"; // on every 7,919th line: 126 of them
const PLAIN_MATCHES = LINES / 50_000;
const REGEX_MATCHES = Math.floor(LINES / 7_919);
const LAST_TEXT = `checkout failed for order ${LINES}: card declined`;
const DOOR = "door-0-0"; // the one door of bigDocument(1, 1)

const lineText = (i: number) =>
  i % 50_000 === 0
    ? `checkout failed for order ${i}: card declined`
    : i % 7_919 === 0
      ? `[db] timeout after ${i % 5000} ms on query ${i % 13}`
      : `GET /api/items/${i % 9973} 200 ${i % 97} ms`;

// Writes a log: records "<ms>\t<source>\t<text>\n", one a millisecond.
function writeLog(path: string, count: number, text: (i: number) => string) {
  const fd = openSync(path, "w", 0o600);
  let bytes = 0;
  const start = Date.UTC(2026, 11, 1, 9);
  let chunk = "";
  for (let i = 1; i <= count; i++) {
    chunk += `${start + i}\t${i % 10 === 0 ? "stderr" : "stdout"}\t${text(i)}\n`;
    if (chunk.length > 1 << 20) {
      bytes += writeSync(fd, chunk);
      chunk = "";
    }
  }
  bytes += writeSync(fd, chunk);
  closeSync(fd);
  return bytes;
}

interface Timed {
  error?: string;
  ms: number; // call (or click) to answer (or drawn)
  lagMax: number; // the page's event loop, ms late at most
  total: number; // records in the file, as answered
  got: number; // lines or matches answered
  first: string; // the first line's text, or the first match's index
}

// The 10 ms timer chain, started by `probe()`; `stop()` answers the most
// any timer fired late, its last one included.
const lagProbe = `
const probe = () => {
  const lags = [];
  let probing = true;
  let due = performance.now() + 10;
  const tick = () => {
    const now = performance.now();
    lags.push(Math.max(0, now - due));
    if (!probing) return;
    due = now + 10;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  return async () => {
    probing = false;
    await new Promise((r) => setTimeout(r, 20));
    return Math.max(0, ...lags);
  };
};
`;

// Runs in the window: one call, or for "last" the read of no lines that
// answers the total and then the last window, timed together.
const hostCall = `
const [what, runId, args] = arguments;
const host = window.__VEXA_HOST__;
${lagProbe}
const stop = probe();
const start = performance.now();
try {
  let answer;
  if (what === "idle") {
    await new Promise((r) => setTimeout(r, args.ms));
    answer = { total: 0, lines: [] };
  } else if (what === "search") {
    answer = await host.invoke("search_run_log", { runId, ...args });
  } else if (what === "last") {
    const { total } = await host.invoke("read_run_log", { runId, from: 0, count: 0 });
    answer = await host.invoke("read_run_log", { runId, from: Math.max(0, total - args.count), count: args.count });
  } else {
    answer = await host.invoke("read_run_log", { runId, ...args });
  }
  const ms = performance.now() - start;
  const items = answer.matches ?? answer.lines;
  return {
    ms,
    lagMax: await stop(),
    total: answer.total,
    got: items.length,
    first: String(answer.matches ? items[0] : items[0]?.[2]),
  };
} catch (error) {
  await stop();
  return { error: String(error), ms: 0, lagMax: 0, total: 0, got: 0, first: "" };
}
`;

// Runs in the window: opens the run switcher, clicks the earlier run that
// lasted `duration` (as the list writes it) and waits for the first frame
// whose log shows `text` with no row pending, then the task after that frame.
const choose = `
const [duration, text] = arguments;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const find = () => {
  if (!document.querySelector(".run-switcher-list"))
    document.querySelector('aside[aria-label="Run output"] .run-switcher-button')?.click();
  return [...document.querySelectorAll('section[aria-label="Earlier runs"] button')].find((b) =>
    b.textContent.includes(duration),
  );
};
let button;
for (let i = 0; i < 600 && !(button = find()); i++) await pause(50);
if (!button) return { error: "no earlier run that lasted " + duration, ms: 0, lagMax: 0, total: 0, got: 0, first: "" };
await pause(100);
${lagProbe}
const shown = () =>
  [...document.querySelectorAll('[role="log"]')].some((log) => log.textContent.includes(text)) &&
  !document.querySelector(".log-pending");
const drawn = new Promise((done) => {
  const check = () => (shown() ? setTimeout(() => done(performance.now())) : requestAnimationFrame(check));
  requestAnimationFrame(check);
});
const stop = probe();
const start = performance.now();
button.click();
const at = await Promise.race([drawn, pause(60000).then(() => 0)]);
const lagMax = await stop();
if (!at) return { error: "not drawn within 60 s", ms: 0, lagMax, total: 0, got: 0, first: "" };
return { ms: at - start, lagMax, total: 0, got: 0, first: "" };
`;

const status = (pid: number, key: string) =>
  Number(
    new RegExp(`${key}:\\s+(\\d+)`).exec(
      readFileSync(`/proc/${pid}/status`, "utf8"),
    )?.[1] ?? 0,
  ) / 1024;

// "12.0s": how the list writes a run of 12 s.
const seconds = (s: number) => `${s.toFixed(1)}s`;

test("a 1,000,000-line log: windows, searches, and the panel opening it", async () => {
  const out: string[] = [];
  const problems: string[] = [];
  const home = mkdtempSync(join(tmpdir(), "vexa-bench-biglog-"));
  const dataDir = join(home, ".local/share", identifier);
  const runs = join(dataDir, "runs");
  mkdirSync(runs, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, "doors.json"), JSON.stringify(bigDocument(1, 1)));
  const bytes = writeLog(join(runs, "big-0.log"), LINES, lineText);
  // The host's calls read big-*, the panel opens open-*; between two of
  // those it shows a small run (small-*), so that each opening draws anew.
  const n = reps + 1; // the first of each is a warm-up
  for (let i = 0; i < n; i++) {
    if (i > 0) linkSync(join(runs, "big-0.log"), join(runs, `big-${i}.log`));
    linkSync(join(runs, "big-0.log"), join(runs, `open-${i}.log`));
  }
  for (let i = 0; i <= n; i++)
    writeLog(
      join(runs, `small-${i}.log`),
      10,
      (l) => `small run ${i} line ${l}`,
    );
  // The run history as the page keeps it (one door's runs, the first small
  // one shown), put in the page's storage by a first start of the app.
  const now = Date.now();
  const past = (id: string, i: number, lasted: number) => ({
    id,
    doorId: DOOR,
    title: "Door 0.0",
    subtitle: "",
    status: "done",
    steps: [],
    startedAt: now - 3 * 3_600_000 + i * 60_000,
    endedAt: now - 3 * 3_600_000 + i * 60_000 + lasted * 1000,
    attempt: 1,
    attempts: 1,
  });
  const history = {
    runs: [
      ...Array.from({ length: n }, (_, i) => past(`open-${i}`, i, 11 + i)),
      ...Array.from({ length: n + 1 }, (_, i) => past(`small-${i}`, i, 31 + i)),
    ],
    shownId: "small-0",
  };
  let desktop: Desktop | undefined;
  try {
    desktop = await launch({ home });
    await desktop.run(
      `localStorage.setItem("vexa-home:run-history", arguments[0]);`,
      JSON.stringify(history),
    );
    await desktop.close();
    desktop = await launch({ home });
    await desktop.driver.manage().setTimeouts({ script: 120_000 });
    const [pid] = appProcesses(desktop.home);
    if (!pid) throw new Error("the app's process was not found");
    await new Promise((r) => setTimeout(r, 1000));
    const idle = status(pid, "VmRSS");
    // From here the peak (VmHWM) is the largest resident size while reading.
    writeFileSync(`/proc/${pid}/clear_refs`, "5");

    const cases: {
      name: string;
      what: string;
      args: Record<string, unknown>;
      check: (t: Timed) => string;
    }[] = [
      {
        name: `last ${WINDOW} lines (total, then the window)`,
        what: "last",
        args: { count: WINDOW },
        check: (t) =>
          t.total === LINES && t.got === WINDOW
            ? ""
            : `${t.got} lines of ${t.total}`,
      },
      {
        name: `${WINDOW} lines from line 500,000`,
        what: "read",
        args: { from: 500_000, count: WINDOW },
        check: (t) =>
          t.got === WINDOW && t.first === lineText(500_001)
            ? ""
            : `${t.got} lines, first "${t.first}"`,
      },
      {
        name: `search "${PLAIN}"`,
        what: "search",
        args: { query: PLAIN, regex: false, caseSensitive: false },
        check: (t) =>
          t.got === PLAIN_MATCHES && t.first === String(50_000 - 1)
            ? ""
            : `${t.got} matches, first ${t.first}`,
      },
      {
        name: `search /${REGEX}/`,
        what: "search",
        args: { query: REGEX, regex: true, caseSensitive: false },
        check: (t) =>
          t.got === REGEX_MATCHES && t.first === String(7_919 - 1)
            ? ""
            : `${t.got} matches, first ${t.first}`,
      },
      {
        // No call: the lag the page shows meanwhile is the machine's, the
        // floor of the lag beside the calls.
        name: `nothing, 150 ms (the page lag's floor)`,
        what: "idle",
        args: { ms: 150 },
        check: () => "",
      },
    ];
    // [case][file]: the first call on each file, and the same call again.
    const first = cases.map(() => [] as Timed[]);
    const again = cases.map(() => [] as Timed[]);
    for (let i = 0; i < n; i++)
      for (const [c, kind] of cases.entries())
        for (const into of [first, again]) {
          const t = await desktop.run<Timed>(
            hostCall,
            kind.what,
            `big-${i}`,
            kind.args,
          );
          const problem = t.error ?? kind.check(t);
          if (problem) problems.push(`${kind.name}: ${problem}`);
          if (i > 0) into[c]!.push(t);
        }

    const opened: Timed[] = [];
    for (let i = 0; i < n; i++) {
      const t = await desktop.run<Timed>(choose, seconds(11 + i), LAST_TEXT);
      const back = await desktop.run<Timed>(
        choose,
        seconds(31 + i + 1),
        `small run ${i + 1} line 10`,
      );
      for (const r of [t, back])
        if (r.error) problems.push(`panel: ${r.error}`);
      if (i > 0) opened.push(t);
    }
    await new Promise((r) => setTimeout(r, 1000));
    const after = status(pid, "VmRSS");
    const peak = status(pid, "VmHWM");

    out.push(
      `A past run of ${fmt(LINES)} lines (${fmt(bytes / 1e6, 1)} MB): ${reps} files after a warm-up file; each host call made twice (first on its file, then again), ms in the page`,
    );
    const head = `  ${"".padEnd(50)} ${"first: median".padStart(14)} ${"max".padStart(7)} ${"again: median".padStart(14)} ${"max".padStart(7)}   ${"page lag max ms".padStart(15)}`;
    out.push(head);
    const row = (name: string, a: Timed[], b: Timed[]) => {
      const ms = (list: Timed[]) => list.map((t) => t.ms);
      const cell = (
        list: Timed[],
        width: number,
        pick: (v: number[]) => number,
      ) => (list.length ? fmt(pick(ms(list))) : "").padStart(width);
      const lag = Math.max(...[...a, ...b].map((t) => t.lagMax));
      return `  ${name.padEnd(50)} ${cell(a, 14, median)} ${cell(a, 7, (v) => Math.max(...v))} ${cell(b, 14, median)} ${cell(b, 7, (v) => Math.max(...v))}   ${fmt(lag).padStart(15)}`;
    };
    for (const [c, kind] of cases.entries())
      out.push(row(kind.name, first[c]!, again[c]!));
    out.push(
      row(`panel: click in "Earlier runs" to its log drawn`, opened, []),
    );
    const screen = median(opened.map((t) => t.ms));
    const searches = [...first[2]!, ...first[3]!].map((t) => t.ms);
    const idleAt = cases.findIndex((kind) => kind.what === "idle");
    const lagOf = (list: Timed[]) => Math.max(...list.map((t) => t.lagMax));
    const called = cases.flatMap((_, c) =>
      c === idleAt ? [] : [...first[c]!, ...again[c]!],
    );
    const lag = lagOf([...called, ...opened]);
    const floor = lagOf([...first[idleAt]!, ...again[idleAt]!]);
    out.push(
      `  goals: first screen (click to drawn) ${fmt(screen)} ms, at most 200 ms: ${fmt(screen / 200, 2)}x;` +
        ` slowest first search ${fmt(Math.max(...searches))} ms, at most 300 ms: ${fmt(Math.max(...searches) / 300, 2)}x;` +
        ` page lag at most ${fmt(lag)} ms, no stall over 50 ms: ${fmt(lag / 50, 2)}x (with nothing called: ${fmt(floor)} ms)`,
    );
    out.push(
      `  host memory (resident): idle ${fmt(idle, 1)} MB, after ${fmt(after, 1)} MB (${fmt(after - idle, 1)} MB above), peak while reading ${fmt(peak, 1)} MB (${fmt(peak - idle, 1)} MB above); goal within 20 MB of idle`,
    );
    out.push(
      `  every answer and every drawn log right: ${problems.length === 0 ? "yes" : `NO: ${[...new Set(problems)].join("; ")}`}`,
    );
  } finally {
    await desktop?.close();
    rmSync(home, {
      recursive: true,
      force: true,
      maxRetries: 10,
      retryDelay: 100,
    });
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(problems).toEqual([]);
}, 600_000);
