// How soon a readiness wait notices a server, in the real window: the address
// wait (`waitForUrl`, asked at most every 250 ms) against the port wait
// (`wait_for_port`). Each start runs the late server child through
// `run_process`; it listens after a delay that changes from start to start,
// answers 503 for a while and then 200, and prints the wall-clock moments it
// listened, became ready and first answered 200. The page calls the wait just
// after starting it and notes the wall clock when the wait resolves. Starts of
// the two kinds alternate. Per start:
//
// - address wait: from the first 200 answer to resolved (the goal: 300 ms),
//   and from the moment the server would answer 200 to resolved (what the
//   pace of the asks adds);
// - port wait: from listening to resolved.
//
// Prints medians beside the goal; asserts only that every wait resolved.
//
// Environment: VEXA_BINARY, VEXA_BENCH_SERVER (the late server child),
// VEXA_BENCH_REPS (starts of each kind, 20), VEXA_BENCH_REPORT.
import { writeFileSync } from "node:fs";
import { freePort, launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const starts = Number(process.env.VEXA_BENCH_REPS ?? 20);
const server = process.env.VEXA_BENCH_SERVER;

interface Start {
  error?: string;
  resolved: unknown; // the wait's answer: a status, true, or null/false when it timed out
  resolvedAt: number; // Date.now() when the wait resolved
  lines: string[]; // the server's output
}

// Starts the server, waits for it the given way, stops it; answers its lines.
const inPage = `
const [script, procId, kind, port] = arguments;
const host = window.__VEXA_HOST__;
return new Promise(async (done) => {
  const r = { lines: [], resolved: null, resolvedAt: 0 };
  const stops = [];
  const finish = (extra) => {
    clearTimeout(guard);
    stops.forEach((stop) => stop());
    done(Object.assign(r, extra));
  };
  const guard = setTimeout(() => finish({ error: "no exit event within 60 s" }), 60000);
  stops.push(
    await host.listen("door://log", (e) => { if (e.procId === procId) r.lines.push(e.line); }),
    await host.listen("door://exit", (e) => { if (e.procId === procId) finish({}); }),
  );
  try {
    await host.invoke("run_process", { procId, script });
    r.resolved = kind === "url"
      ? await host.waitForUrl("http://127.0.0.1:" + port + "/", 30000)
      : await host.invoke("wait_for_port", { port, timeoutMs: 30000 });
    r.resolvedAt = Date.now();
  } catch (error) {
    r.error = String(error);
  }
  host.invoke("kill_process", { procId });
});
`;

// A delay that differs from start to start, spread over [low, high) ms.
const spread = (i: number, salt: number, low: number, high: number) =>
  low + ((i * 7919 + salt * 104729) % 1000) * ((high - low) / 1000);

const moment = (lines: string[], word: string) => {
  const line = lines.find((l) => l.startsWith(`${word} `));
  return line ? Number(line.slice(word.length + 1)) : NaN;
};

test("readiness: address wait against port wait", async () => {
  if (!server)
    throw new Error(
      "VEXA_BENCH_SERVER must name the late server child (bench/run sets it)",
    );
  const out: string[] = [];
  const fromAnswer: number[] = [];
  const fromReady: number[] = [];
  const fromListen: number[] = [];
  const problems: string[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: 90_000 });
    // The first start is a warm-up of each kind.
    for (let i = 0; i <= starts; i++) {
      for (const kind of i % 2 === 0 ? ["url", "port"] : ["port", "url"]) {
        const port = await freePort();
        const listenDelay = Math.round(
          spread(i, kind === "url" ? 1 : 2, 200, 900),
        );
        const readyDelay =
          kind === "url" ? Math.round(spread(i, 3, 100, 700)) : 0;
        const r = await desktop.run<Start>(
          inPage,
          `exec '${server}' ${port} ${listenDelay} ${readyDelay}`,
          `bench-ready-${kind}-${i}`,
          kind,
          port,
        );
        const ok = kind === "url" ? r.resolved === 200 : r.resolved === true;
        if (r.error || !ok) {
          problems.push(
            `${kind} start ${i}: ${r.error ?? `the wait answered ${JSON.stringify(r.resolved)}`}`,
          );
          continue;
        }
        if (i === 0) continue;
        if (kind === "url") {
          fromAnswer.push(r.resolvedAt - moment(r.lines, "answered"));
          fromReady.push(r.resolvedAt - moment(r.lines, "ready"));
        } else {
          fromListen.push(r.resolvedAt - moment(r.lines, "listening"));
        }
      }
    }
    const row = (name: string, values: number[]) => {
      const s = [...values].sort((a, b) => a - b);
      return `  ${name.padEnd(44)} ${fmt(median(s)).padStart(8)} ${fmt(quantile(s, 0.9)).padStart(8)} ${fmt(s.at(-1) ?? 0).padStart(8)}`;
    };
    out.push(
      `Readiness: ${starts} starts of each wait after one warm-up, the server listening after 200-900 ms (wall-clock ms)`,
    );
    out.push(
      `  ${"".padEnd(44)} ${"median".padStart(8)} ${"p90".padStart(8)} ${"max".padStart(8)}`,
    );
    out.push(row("address wait, first 200 answer to resolved", fromAnswer));
    out.push(row("address wait, ready (answers 200) to resolved", fromReady));
    out.push(row("port wait, listening to resolved", fromListen));
    const answer = median(fromAnswer);
    const ready = median(fromReady);
    out.push(
      `  goal, noticed within 300 ms of the first answer: median ${fmt(answer)} ms (${fmt(answer / 300, 2)}x the goal);` +
        ` counted from the moment it would answer: median ${fmt(ready)} ms (${fmt(ready / 300, 2)}x), max ${fmt(Math.max(...fromReady))} ms`,
    );
    out.push(
      `  the address wait from ready against the port wait from listening: ${fmt(ready / median(fromListen), 2)}x`,
    );
    out.push(
      `  every wait resolved: ${problems.length === 0 ? "yes" : `NO: ${problems.join("; ")}`}`,
    );
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(problems).toEqual([]);
});
