// End to end: the flood child through the real window's bridge to a page
// listener. Every "door://log" line must arrive, in order, before
// "door://exit"; the page's event-loop lag is probed meanwhile. Prints
// numbers beside the targets; asserts nothing about speed.
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_FLOOD (the flood
// child), VEXA_BENCH_LINES (200000), VEXA_BENCH_REPS (3),
// VEXA_BENCH_REPORT (a file for the summary; standard output without it).
import { writeFileSync } from "node:fs";
import { launch, type Desktop } from "../ui/e2e/desktop/harness";
import { cpu, floodInPage, type Flood } from "./page_flood";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const reps = Number(process.env.VEXA_BENCH_REPS ?? 3);
const flood = process.env.VEXA_BENCH_FLOOD;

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
        floodInPage,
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
