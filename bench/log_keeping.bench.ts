// What keeping a run's log file costs the flood: the desktop flood (the flood
// child through the real window to a page listener) without a run id, with
// one (the host appending every line to the run's log in runs/<id>/), and
// with one under a budget of 2 MB that the flood passes 3 times over, so the
// writer drops the run's oldest segments as it goes. All three kinds run in
// the same window, interleaved, their order turned every round. Checks that
// each log holds every line once and in order (under the budget: the last
// ones, from wherever the dropped ones end); prints lines/s of each kind and
// the ratios, and the bytes written; asserts nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_FLOOD (the flood child),
// VEXA_BENCH_LINES (200000), VEXA_BENCH_REPS (5), VEXA_BENCH_REPORT.
import {
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { launch, type Desktop } from "../ui/e2e/desktop/harness";
import { cpu, floodInPage, type Flood } from "./page_flood";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const reps = Number(process.env.VEXA_BENCH_REPS ?? 5);
const flood = process.env.VEXA_BENCH_FLOOD;
const BUDGET = 2 * 1024 * 1024;
const NO_BUDGET = 1024 * 1024 * 1024;

type Kind = "plain" | "kept" | "budget";
const KINDS: Kind[] = ["plain", "kept", "budget"];

interface Row {
  rate: number; // lines/s, call to exit
  p99: number; // page lag, ms
  hostMs: number; // host CPU for the run
  bytes: number; // log size at the end, 0 without one
  problem: string;
}

// The problem with a run's log, or "": its stdout records are "line k" ..
// "line N", once each, in order; k is 1 unless lines were `dropped`.
function checkLog(folder: string, dropped: boolean): string {
  const segments = readdirSync(folder)
    .filter((name) => /^\d{12}\.log$/.test(name))
    .sort();
  let n = 0;
  let first = 0;
  for (const segment of segments) {
    for (const record of readFileSync(join(folder, segment), "utf8").split(
      "\n",
    )) {
      if (!record) continue;
      const [, source, text] = record.split("\t");
      if (source !== "stdout") continue;
      if (n === 0) n = first = Number(text?.slice(5)) - 1;
      n++;
      if (text !== `line ${n}`) return `record ${n} is "${text}"`;
    }
  }
  if (n !== lines) return `the log ends at line ${n} of ${lines}`;
  if (dropped !== first > 0)
    return dropped
      ? "nothing was dropped"
      : `the first ${first} lines are missing`;
  return "";
}

async function one(
  desktop: Desktop,
  script: string,
  name: string,
  kind: Kind,
): Promise<Row> {
  await desktop.run(
    "return window.__VEXA_HOST__.invoke('prune_run_logs', { budgetBytes: arguments[0] })",
    kind === "budget" ? BUDGET : NO_BUDGET,
  );
  const before = cpu(desktop.home);
  const runId = kind === "plain" ? undefined : name;
  const r = await desktop.run<Flood>(floodInPage, script, lines, name, runId);
  const after = cpu(desktop.home);
  const lags = [...r.lags].sort((a, b) => a - b);
  let problem =
    r.error ??
    (r.received !== lines
      ? `${r.received} of ${lines} lines reached the page`
      : r.firstBad
        ? `line ${r.firstBad} out of order`
        : r.code !== 0
          ? `exit code ${r.code}`
          : "");
  let bytes = 0;
  if (runId) {
    const folder = join(desktop.dataDir, "runs", runId);
    try {
      for (const segment of readdirSync(folder))
        bytes += statSync(join(folder, segment)).size;
      problem ||= r.logFailure ?? checkLog(folder, kind === "budget");
      rmSync(folder, { recursive: true });
    } catch (error) {
      problem ||= `no log: ${String(error)}`;
    }
  }
  return {
    rate: lines / ((r.end - r.start) / 1000),
    p99: quantile(lags, 0.99),
    hostMs: after.host - before.host,
    bytes,
    problem,
  };
}

test("flood without a log file, with one, and with one under a budget it passes", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  const script = `exec '${flood}' ${lines}`;
  const out: string[] = [];
  const rounds: Record<Kind, Row>[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: 180_000 });
    out.push(
      `Log keeping: ${fmt(lines)} lines through the window to a page listener, without the run's log, with it, and with it under a budget of ${fmt(BUDGET / 1024 / 1024)} MB; ${reps} rounds after one warm-up (order turned each round)`,
    );
    out.push(
      `  ${"round".padEnd(8)} ${"lines/s without".padStart(16)} ${"with log".padStart(10)} ${"with budget".padStart(12)} ${"log/none".padStart(9)} ${"budget/log".padStart(11)}   ${"lag p99 ms none / log / budget".padStart(31)}   ${"log bytes / under budget".padStart(25)}   complete`,
    );
    for (let round = 0; round <= reps; round++) {
      const order = KINDS.map((_, i) => KINDS[(i + round) % KINDS.length]!);
      const got = {} as Record<Kind, Row>;
      for (const kind of order)
        got[kind] = await one(
          desktop,
          script,
          `bench-log-${round}-${kind}`,
          kind,
        );
      const problem =
        KINDS.map((kind) => got[kind].problem).find((p) => p) ?? "";
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${fmt(got.plain.rate).padStart(16)} ${fmt(got.kept.rate).padStart(10)} ${fmt(got.budget.rate).padStart(12)} ${fmt(got.kept.rate / got.plain.rate, 2).padStart(9)} ${fmt(got.budget.rate / got.kept.rate, 2).padStart(11)}   ${`${fmt(got.plain.p99, 1)} / ${fmt(got.kept.p99, 1)} / ${fmt(got.budget.p99, 1)}`.padStart(31)}   ${`${fmt(got.kept.bytes)} / ${fmt(got.budget.bytes)}`.padStart(25)}   ${problem ? `NO: ${problem}` : "yes"}`,
      );
      if (round > 0) rounds.push(got);
    }
    const rate = (kind: Kind) => median(rounds.map((r) => r[kind].rate));
    out.push(
      `  median: ${fmt(rate("plain"))} lines/s without a log, ${fmt(rate("kept"))} with it, ${fmt(rate("budget"))} under the budget;` +
        ` with/without ${fmt(median(rounds.map((r) => r.kept.rate / r.plain.rate)), 2)} (goal at least 0.90),` +
        ` under the budget/without one ${fmt(median(rounds.map((r) => r.budget.rate / r.kept.rate)), 2)} (goal at least 0.95)`,
    );
    out.push(
      `  log: ${fmt(median(rounds.map((r) => r.kept.bytes)))} bytes a run (${fmt(median(rounds.map((r) => r.kept.bytes)) / lines, 1)} a line), ${fmt(median(rounds.map((r) => r.budget.bytes)))} left under the budget; host CPU ${fmt(median(rounds.map((r) => r.kept.hostMs - r.plain.hostMs)))} ms more with the log, ${fmt(median(rounds.map((r) => r.budget.hostMs - r.kept.hostMs)))} ms more under the budget (medians)`,
    );
    out.push(
      `  every line reached the page, and the log in order: ${rounds.every((r) => KINDS.every((kind) => !r[kind].problem)) ? "yes" : "NO"}`,
    );
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  // Faithfulness, not speed: a lost or reordered line makes the run fail.
  expect(rounds.every((r) => KINDS.every((kind) => !r[kind].problem))).toEqual(
    true,
  );
});
