// How long the host's main loop is held while the run panel polls the ports
// and load of a big run: 300 processes of one run, each holding 100 open
// descriptors; and while a 20 MB message without the token (as a frame could
// post) arrives. The page pings the host (app_data_dir) back to back and
// keeps each round trip, while it calls process_stats every 2 s as the panel
// does, or posts the message every 2 s; the same is timed with no run and
// nothing posted. The worst round trip above the quiet one is how long the
// loop stalled. Asserts nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_PERIOD_S (10), VEXA_BENCH_REPORT.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt, median } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const periodMs = Number(process.env.VEXA_BENCH_PERIOD_S ?? 10) * 1000;
const PROCESSES = 300;
const DESCRIPTORS = 100;

// 300 sleeps in the run's group, each with 100 descriptors open on /dev/null.
const script = `for i in $(seq ${PROCESSES}); do bash -c 'for j in $(seq ${DESCRIPTORS}); do exec {f}</dev/null; done; exec sleep 100000' & done; wait`;

// Pings for periodMs, polling process_stats every 2 s when asked, or posting
// a 20 MB message without the token every 2 s; answers the round trips of
// the pings and how many polls or posts went out.
const period = `
const [periodMs, poll, huge] = arguments;
const host = window.__VEXA_HOST__;
const trips = [];
let polls = 0;
let seen = 0;
const start = performance.now();
let polling = Promise.resolve();
const poller = async () => {
  for (let at = start; at < start + periodMs; at += 2000) {
    await new Promise((done) => setTimeout(done, Math.max(0, at - performance.now())));
    const stats = await host.invoke("process_stats");
    polls++;
    seen = Object.keys(stats).length;
  }
};
// The page itself is held while it copies the message out (postMessage's
// synchronous part): a ping waiting then waits that long too, host or not.
const own = [];
const handled = [];
const poster = async () => {
  const big = "x".repeat(20 * 1024 * 1024);
  for (let at = start; at < start + periodMs; at += 2000) {
    await new Promise((done) => setTimeout(done, Math.max(0, at - performance.now())));
    const before = performance.now();
    const sent = window.webkit.messageHandlers.vexa.postMessage(big);
    const copied = performance.now();
    own.push(copied - before);
    await sent.catch(() => undefined);
    handled.push(performance.now() - copied);
    polls++;
  }
};
if (poll) polling = poller();
if (huge) polling = poster();
while (performance.now() < start + periodMs) {
  const asked = performance.now();
  await host.invoke("app_data_dir");
  trips.push(performance.now() - asked);
}
await polling;
return { trips, polls, seen, own, handled };
`;

const startRun = `
return window.__VEXA_HOST__.invoke("run_process", { procId: "bench-stall", script: arguments[0] });
`;

// How many of the run's sleeps hold their descriptors by now.
function sleepsReady(): number {
  let ready = 0;
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8") !== "sleep\u0000100000\u0000") continue;
      if (readdirSync(`/proc/${pid}/fd`).length >= DESCRIPTORS) ready++;
    } catch {
      // ended meanwhile
    }
  }
  return ready;
}

const stopRun = `
const host = window.__VEXA_HOST__;
await new Promise(async (done) => {
  const stop = await host.listen("door://exit", () => { stop(); done(); });
  host.invoke("kill_process", { procId: "bench-stall" });
  setTimeout(done, 15000);
});
`;

interface Period {
  trips: number[];
  polls: number;
  seen: number;
  own: number[];
  handled: number[];
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;

test("the main loop while a run of 300 processes is polled", async () => {
  const out: string[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: periodMs + 120_000 });
    const row = (label: string, p: Period) => {
      const sorted = [...p.trips].sort((a, b) => a - b);
      out.push(
        `  ${label.padEnd(26)} pings ${String(sorted.length).padStart(6)}   median ${fmt(median(sorted), 2).padStart(6)} ms   p99 ${fmt(quantile(sorted, 0.99), 2).padStart(6)} ms   worst ${fmt(sorted.at(-1) ?? 0, 1).padStart(7)} ms   polls ${p.polls}`,
      );
      return sorted.at(-1) ?? 0;
    };
    out.push(
      `Main loop stall: ${PROCESSES} processes x ${DESCRIPTORS} descriptors in one run, process_stats every 2 s, pings back to back for ${fmt(periodMs / 1000)} s`,
    );
    const quiet = row("no run, no polling", await desktop.run<Period>(period, periodMs, false, false));
    const posted = await desktop.run<Period>(period, periodMs, false, true);
    const huge = row("20 MB messages (posts)", posted);
    const pageOwn = Math.max(0, ...posted.own);
    await desktop.run(startRun, script);
    for (let tries = 0; sleepsReady() < PROCESSES; tries++) {
      if (tries > 300) throw new Error("the run's processes did not all start");
      await new Promise((done) => setTimeout(done, 200));
    }
    const polled = await desktop.run<Period>(period, periodMs, true, false);
    const worst = row("the run shown and polled", polled);
    out.push(
      `  polled run: worst stall above the quiet worst ${fmt(Math.max(0, worst - quiet), 1)} ms (goal under 20 ms: ${fmt(Math.max(0, worst - quiet) / 20, 2)}x the goal)`,
    );
    const handled = [...posted.handled].sort((a, b) => a - b);
    out.push(
      `  20 MB message: from the page's copy to the refusal, median ${fmt(median(handled), 1)} ms, worst ${fmt(handled.at(-1) ?? 0, 1)} ms (goal under 200 ms: ${fmt(median(handled) / 200, 2)}x the goal);` +
        ` the page's own copy ${fmt(median(posted.own), 1)} ms; worst ping ${fmt(huge, 1)} ms, ${fmt(Math.max(0, huge - quiet - pageOwn), 1)} ms above the quiet worst and the page's copy`,
    );
    await desktop.run(stopRun);
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT) writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(true).toEqual(true);
});
