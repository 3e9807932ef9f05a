// What keeping a run's log file costs the flood: the desktop flood (the flood
// child through the real window to a page listener) with and without a run id,
// i.e. with and without the host appending every line to runs/<id>.log. Both
// kinds run in the same window, interleaved, their order swapped every round.
// Checks that the file holds every line once and in order; prints lines/s both
// ways, their ratio and the bytes written; asserts nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_FLOOD (the flood child),
// VEXA_BENCH_LINES (200000), VEXA_BENCH_REPS (5), VEXA_BENCH_REPORT.
import { readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch, type Desktop } from "../ui/e2e/desktop/harness";
import { cpu, floodInPage, type Flood } from "./page_flood";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const reps = Number(process.env.VEXA_BENCH_REPS ?? 5);
const flood = process.env.VEXA_BENCH_FLOOD;

interface Row {
  rate: number; // lines/s, call to exit
  p99: number; // page lag, ms
  hostMs: number; // host CPU for the run
  bytes: number; // log file size, 0 without one
  problem: string;
}

// The problem with a log file, or "": every stdout record "line 1" .. "line N", once, in order.
function checkFile(path: string): string {
  const records = readFileSync(path, "utf8").split("\n");
  let n = 0;
  for (const record of records) {
    if (!record) continue;
    const [, source, text] = record.split("\t");
    if (source !== "stdout") continue;
    n++;
    if (text !== `line ${n}`) return `record ${n} is "${text}"`;
  }
  return n === lines ? "" : `${n} of ${lines} lines in the file`;
}

async function one(
  desktop: Desktop,
  script: string,
  name: string,
  keep: boolean,
): Promise<Row> {
  const before = cpu(desktop.home);
  const runId = keep ? name : undefined;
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
  if (keep) {
    const file = join(desktop.dataDir, "runs", `${name}.log`);
    try {
      bytes = statSync(file).size;
      problem ||= r.logFailure ?? checkFile(file);
      rmSync(file);
    } catch (error) {
      problem ||= `no log file: ${String(error)}`;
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

test("flood with and without a log file", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  const script = `exec '${flood}' ${lines}`;
  const out: string[] = [];
  const pairs: { plain: Row; kept: Row }[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: 180_000 });
    out.push(
      `Log keeping: ${fmt(lines)} lines through the window to a page listener, without and with the run's log file, ${reps} rounds after one warm-up (order swapped each round)`,
    );
    out.push(
      `  ${"round".padEnd(8)} ${"lines/s without".padStart(16)} ${"lines/s with file".padStart(18)} ${"ratio".padStart(7)}   ${"lag p99 ms without / with".padStart(26)}   ${"host CPU ms without / with".padStart(27)}   ${"file bytes".padStart(12)}   complete`,
    );
    for (let round = 0; round <= reps; round++) {
      const order = round % 2 === 0 ? [false, true] : [true, false];
      const got: Record<string, Row> = {};
      for (const keep of order)
        got[String(keep)] = await one(
          desktop,
          script,
          `bench-log-${round}-${keep ? "kept" : "plain"}`,
          keep,
        );
      const plain = got["false"]!;
      const kept = got["true"]!;
      const problem = plain.problem || kept.problem;
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${fmt(plain.rate).padStart(16)} ${fmt(kept.rate).padStart(18)} ${fmt(kept.rate / plain.rate, 2).padStart(7)}   ${`${fmt(plain.p99, 1)} / ${fmt(kept.p99, 1)}`.padStart(26)}   ${`${fmt(plain.hostMs)} / ${fmt(kept.hostMs)}`.padStart(27)}   ${fmt(kept.bytes).padStart(12)}   ${problem ? `NO: ${problem}` : "yes"}`,
      );
      if (round > 0) pairs.push({ plain, kept });
    }
    const ratio = median(pairs.map((p) => p.kept.rate / p.plain.rate));
    out.push(
      `  median: ${fmt(median(pairs.map((p) => p.plain.rate)))} lines/s without, ${fmt(median(pairs.map((p) => p.kept.rate)))} with the file;` +
        ` with/without ${fmt(ratio, 2)} (goal at least 0.90, i.e. at most 10% slower)`,
    );
    const bytes = median(pairs.map((p) => p.kept.bytes));
    out.push(
      `  log file: ${fmt(bytes)} bytes a run (${fmt(bytes / lines, 1)} a line); host CPU ${fmt(median(pairs.map((p) => p.kept.hostMs - p.plain.hostMs)))} ms more with it (median of the rounds)`,
    );
    out.push(
      `  every line reached the page and the file, in order: ${pairs.every((p) => !p.plain.problem && !p.kept.problem) ? "yes" : "NO"}`,
    );
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  // Faithfulness, not speed: a lost or reordered line makes the run fail.
  expect(pairs.every((p) => !p.plain.problem && !p.kept.problem)).toEqual(true);
});
