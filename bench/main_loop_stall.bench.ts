// How long the host's main loop is held while the run panel polls the ports
// and load of a big run: 300 processes of one run, each holding 100 open
// descriptors; and while 20 MB messages arrive, posted by a frame (a page on
// 127.0.0.1 in the app's window, which tries the message channel as any
// frame could) or handed to the app's own host object. The page pings the
// host (app_data_dir) back to back and keeps each round trip, while it calls
// process_stats every 2 s as the panel does, or while the messages go out
// every 2 s; the same is timed with no run and nothing posted. The worst
// round trip above the quiet one is how long the loop stalled. Asserts
// nothing about speed.
//
// Environment: VEXA_BINARY, VEXA_BENCH_PERIOD_S (10), VEXA_BENCH_REPORT.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { appProcesses, launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt, median } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const periodMs = Number(process.env.VEXA_BENCH_PERIOD_S ?? 10) * 1000;
const PROCESSES = 300;
const DESCRIPTORS = 100;
const MESSAGE = 20 * 1024 * 1024;

// 300 sleeps in the run's group, each with 100 descriptors open on /dev/null.
const script = `for i in $(seq ${PROCESSES}); do bash -c 'for j in $(seq ${DESCRIPTORS}); do exec {f}</dev/null; done; exec sleep 100000' & done; wait`;

// Posts the 20 MB message every 2 s for the period its parent asks, timing
// the synchronous part of each post (the frame copying the message out) and
// the rest until the answer; tells its parent whether it found a channel.
const framePage = `<!doctype html><script>
const wait = (ms) => new Promise((done) => setTimeout(done, Math.max(0, ms)));
addEventListener("message", async (event) => {
  const periodMs = event.data.periodMs;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexa;
  const own = [];
  const handled = [];
  const big = channel ? "x".repeat(${MESSAGE}) : "";
  const start = performance.now();
  for (let at = start; channel && at < start + periodMs; at += 2000) {
    await wait(at - performance.now());
    const before = performance.now();
    const sent = channel.postMessage(big);
    const copied = performance.now();
    own.push(copied - before);
    await sent.catch(() => undefined);
    handled.push(performance.now() - copied);
  }
  parent.postMessage({ stall: { channel: Boolean(channel), own, handled } }, "*");
});
parent.postMessage({ stall: "ready" }, "*");
</script>`;

// Pings for periodMs, and meanwhile every 2 s: polls process_stats ("poll"),
// has the frame at frameUrl post the message ("frame"), or hands the message
// to the host object as a file's contents ("host"); nothing when "quiet".
// Answers the round trips of the pings, how many polls or posts went out,
// and for the messages the time of their synchronous part and of the rest.
const period = `
const [periodMs, mode, frameUrl] = arguments;
const host = window.__VEXA_HOST__;
const wait = (ms) => new Promise((done) => setTimeout(done, Math.max(0, ms)));
const trips = [];
let polls = 0;
let seen = 0;
let channel = true;
const own = [];
const handled = [];
let frame;
let framed;
if (mode === "frame") {
  frame = document.createElement("iframe");
  frame.style = "position:fixed;width:10px;height:10px;bottom:0;right:0;border:0";
  const ready = new Promise((done) => {
    const heard = (event) => {
      if (event.source !== frame.contentWindow || !event.data || !event.data.stall) return;
      if (event.data.stall === "ready") return done();
      removeEventListener("message", heard);
      framed(event.data.stall);
    };
    addEventListener("message", heard);
  });
  frame.src = frameUrl;
  document.body.appendChild(frame);
  await ready;
}
const start = performance.now();
let busy = Promise.resolve();
if (mode === "poll") {
  busy = (async () => {
    for (let at = start; at < start + periodMs; at += 2000) {
      await wait(at - performance.now());
      const stats = await host.invoke("process_stats");
      polls++;
      seen = Object.keys(stats).length;
    }
  })();
}
if (mode === "frame") {
  busy = new Promise((done) => { framed = done; }).then((stall) => {
    channel = stall.channel;
    own.push(...stall.own);
    handled.push(...stall.handled);
    polls = stall.own.length;
    frame.remove();
  });
  frame.contentWindow.postMessage({ periodMs }, "*");
}
if (mode === "host") {
  busy = (async () => {
    const contents = "x".repeat(${MESSAGE});
    for (let at = start; at < start + periodMs; at += 2000) {
      await wait(at - performance.now());
      const before = performance.now();
      const sent = host.invoke("write_text_file", { path: "~/stall-bench.txt", contents });
      const copied = performance.now();
      own.push(copied - before);
      await sent.catch(() => undefined);
      handled.push(performance.now() - copied);
      polls++;
    }
  })();
}
while (performance.now() < start + periodMs) {
  const asked = performance.now();
  await host.invoke("app_data_dir");
  trips.push(performance.now() - asked);
}
await busy;
return { trips, polls, seen, own, handled, channel };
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
      if (
        readFileSync(`/proc/${pid}/cmdline`, "utf8") !==
        "sleep\u0000100000\u0000"
      )
        continue;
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
  channel: boolean;
}

const quantile = (sorted: number[], q: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;

// A line of the host's /proc status, in MB.
const status = (pid: number, key: string) =>
  Number(
    new RegExp(`${key}:\\s+(\\d+)`).exec(
      readFileSync(`/proc/${pid}/status`, "utf8"),
    )?.[1] ?? 0,
  ) / 1024;

// Serves the frame's page on 127.0.0.1, another origin than the app's.
async function serveFrame(): Promise<[Server, string]> {
  const server = createServer((_, res) => {
    res.setHeader("Content-Type", "text/html");
    res.end(framePage);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return [
    server,
    `http://127.0.0.1:${(server.address() as { port: number }).port}/frame`,
  ];
}

test("the main loop while a run of 300 processes is polled", async () => {
  const out: string[] = [];
  let desktop: Desktop | undefined;
  const [server, frameUrl] = await serveFrame();
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: periodMs + 120_000 });
    const row = (label: string, p: Period) => {
      const sorted = [...p.trips].sort((a, b) => a - b);
      out.push(
        `  ${label.padEnd(30)} pings ${String(sorted.length).padStart(6)}   median ${fmt(median(sorted), 2).padStart(6)} ms   p99 ${fmt(quantile(sorted, 0.99), 2).padStart(6)} ms   worst ${fmt(sorted.at(-1) ?? 0, 1).padStart(7)} ms   polls ${p.polls}`,
      );
      return sorted.at(-1) ?? 0;
    };
    // From the end of the message's synchronous part (its copy out, which
    // holds the poster's page and its pings whatever the host does) to the answer.
    const message = (
      label: string,
      p: Period,
      worst: number,
      quiet: number,
      peak: number,
    ) => {
      const handled = [...p.handled].sort((a, b) => a - b);
      if (!p.channel) {
        out.push(
          `  ${label}: no message channel in the frame, nothing posted; worst ping ${fmt(worst, 1)} ms; host memory peak ${fmt(peak, 1)} MB over idle`,
        );
        return;
      }
      const own = Math.max(0, ...p.own);
      out.push(
        `  ${label}: from the copy to the refusal, median ${fmt(median(handled), 1)} ms, worst ${fmt(handled.at(-1) ?? 0, 1)} ms (goal under 200 ms: ${fmt(median(handled) / 200, 2)}x the goal);` +
          ` the copy itself ${fmt(median(p.own), 1)} ms; worst ping ${fmt(worst, 1)} ms, ${fmt(Math.max(0, worst - quiet - own), 1)} ms above the quiet worst and the copy;` +
          ` host memory peak ${fmt(peak, 1)} MB over idle (goal under 100 MB)`,
      );
    };
    out.push(
      `Main loop stall: ${PROCESSES} processes x ${DESCRIPTORS} descriptors in one run, process_stats every 2 s, pings back to back for ${fmt(periodMs / 1000)} s`,
    );
    const quiet = row(
      "no run, no polling",
      await desktop.run<Period>(period, periodMs, "quiet", frameUrl),
    );
    const [pid] = appProcesses(desktop.home);
    if (!pid) throw new Error("the app's process was not found");
    // The host's resident peak (VmHWM, reset first) during a period, above its size before it.
    const peakOver = async (mode: string): Promise<[Period, number]> => {
      const idle = status(pid, "VmRSS");
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
      const p = await desktop!.run<Period>(period, periodMs, mode, frameUrl);
      return [p, status(pid, "VmHWM") - idle];
    };
    const [framed, framePeak] = await peakOver("frame");
    const frameWorst = row("20 MB messages from a frame", framed);
    const [handed, hostPeak] = await peakOver("host");
    const hostWorst = row("20 MB to __VEXA_HOST__", handed);
    await desktop.run(startRun, script);
    for (let tries = 0; sleepsReady() < PROCESSES; tries++) {
      if (tries > 300) throw new Error("the run's processes did not all start");
      await new Promise((done) => setTimeout(done, 200));
    }
    const polled = await desktop.run<Period>(
      period,
      periodMs,
      "poll",
      frameUrl,
    );
    const worst = row("the run shown and polled", polled);
    out.push(
      `  polled run: worst stall above the quiet worst ${fmt(Math.max(0, worst - quiet), 1)} ms (goal under 20 ms: ${fmt(Math.max(0, worst - quiet) / 20, 2)}x the goal)`,
    );
    message("20 MB message from a frame", framed, frameWorst, quiet, framePeak);
    message(
      "20 MB message to __VEXA_HOST__ (the page's own JSON text is the copy)",
      handed,
      hostWorst,
      quiet,
      hostPeak,
    );
    await desktop.run(stopRun);
  } finally {
    await desktop?.close();
    server.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(true).toEqual(true);
});
