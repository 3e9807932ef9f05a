// Host memory under repeated floods: the flood child's lines delivered to a
// page listener again and again, with the host's resident memory read after
// a rest every 10 floods. Memory that grows with every flood means the host
// keeps what it delivered: the benchmark prints the memory after 1, 10, 50,
// 100, 150 and 200 floods, and whether the last 100 floods reached a new high
// (it has levelled off when they did not) beside their slope (a straight line
// fitted to the readings). Prints numbers; asserts nothing.
//
// Environment: VEXA_BINARY, VEXA_BENCH_FLOOD (the flood child),
// VEXA_BENCH_LINES (200000), VEXA_BENCH_FLOODS (200), VEXA_BENCH_REPORT.
import { readFileSync, writeFileSync } from "node:fs";
import { appProcesses, launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt } from "./stats";

declare const test: (
  name: string,
  body: () => Promise<void>,
  timeoutMs: number,
) => void;

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const floods = Number(process.env.VEXA_BENCH_FLOODS ?? 200);
const flood = process.env.VEXA_BENCH_FLOOD;

// Runs one flood in the window; answers the lines that arrived.
const inPage = `
const [script, procId] = arguments;
const host = window.__VEXA_HOST__;
return new Promise(async (done) => {
  let received = 0;
  const stops = [
    await host.listen("door://log", (e) => { if (e.procId === procId) received++; }),
    await host.listen("door://exit", (e) => {
      if (e.procId !== procId) return;
      stops.forEach((stop) => stop());
      done(received);
    }),
  ];
  host.invoke("run_process", { procId, script }).catch(() => done(-1));
});`;

// Read once the flood's last batches have left the host (after a second's rest).
const settledRssMb = async (pid: number) => {
  await new Promise((r) => setTimeout(r, 1000));
  return rssMb(pid);
};

// Shown after these floods (and after the last).
const CHECKPOINTS = [1, 10, 50, 100, 150, 200];
// Levelled off: no reading of the last 100 floods more than this many MB
// above the highest before them. The readings move by several MB from one to
// the next (the allocator's arenas), so a fitted slope is printed beside it
// but does not decide: one low reading tilts it.
const LEVEL_MB = 1;

// The slope (MB a flood) of the least-squares line through the readings.
function slope(points: [number, number][]): number {
  const n = points.length;
  const mx = points.reduce((a, [x]) => a + x, 0) / n;
  const my = points.reduce((a, [, y]) => a + y, 0) / n;
  let num = 0;
  let den = 0;
  for (const [x, y] of points) {
    num += (x - mx) * (y - my);
    den += (x - mx) ** 2;
  }
  return den ? num / den : 0;
}

const rssMb = (pid: number) =>
  Number(
    /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ??
      0,
  ) / 1024;

test("host memory after repeated floods", async () => {
  if (!flood)
    throw new Error(
      "VEXA_BENCH_FLOOD must name the flood child (bench/run sets it)",
    );
  const out: string[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch();
    await desktop.driver.manage().setTimeouts({ script: 180_000 });
    const [pid] = appProcesses(desktop.home);
    if (!pid) throw new Error("the app's process was not found");
    const idle = rssMb(pid);
    let lost = 0;
    const readings: [number, number][] = []; // [flood, MB]
    for (let round = 1; round <= floods; round++) {
      const received = await desktop.run<number>(
        inPage,
        `exec '${flood}' ${lines}`,
        `memory-${round}`,
      );
      if (received !== lines) lost++;
      if (round === 1 || round % 10 === 0 || round === floods)
        readings.push([round, await settledRssMb(pid)]);
    }
    const at = (round: number) => readings.find(([r]) => r === round)?.[1];
    const first = at(1)!;
    const last = at(floods)!;
    const shown = [...CHECKPOINTS.filter((c) => c < floods), floods];
    out.push(
      `Host memory (resident) under ${fmt(floods)} floods of ${fmt(lines)} lines delivered to a page listener, read after a second's rest`,
    );
    out.push(
      `  ${"idle".padStart(10)} ${shown.map((c) => `after ${c}`.padStart(10)).join(" ")}`,
    );
    out.push(
      `  ${`${fmt(idle, 1)} MB`.padStart(10)} ${shown.map((c) => `${fmt(at(c)!, 1)} MB`.padStart(10)).join(" ")}`,
    );
    out.push(
      `  growth after ${floods} floods: ${fmt(last - first, 1)} MB over the first flood (target: within 10 MB)`,
    );
    const tail = readings.filter(([r]) => r >= floods - 100);
    const before = readings.filter(([r]) => r <= floods - 100);
    if (tail.length >= 3 && before.length >= 3) {
      const rise = slope(tail) * 100;
      const earlier = slope(before.filter(([r]) => r <= 100)) * 100;
      const highest = (points: [number, number][]) =>
        Math.max(...points.map(([, mb]) => mb));
      const levelled = highest(tail) <= highest(before) + LEVEL_MB;
      out.push(
        `  slope over the last 100 floods: ${fmt(rise, 2)} MB per 100 floods, against ${fmt(earlier, 2)} over the first ${Math.min(100, floods - 100)};` +
          ` highest reading ${fmt(highest(tail), 1)} MB in the last 100, ${fmt(highest(before), 1)} MB before them`,
      );
      out.push(
        `  levelled off (no new high in the last 100 floods by more than ${LEVEL_MB} MB): ${levelled ? "yes" : "NO"}`,
      );
    }
    out.push(
      `  every 10 floods: ${readings.map(([r, mb]) => `${r}: ${fmt(mb, 1)}`).join(", ")} MB`,
    );
    out.push(
      `  every flood complete: ${lost === 0 ? "yes" : `NO: ${lost} of ${floods} lost lines`}`,
    );
  } finally {
    await desktop?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
}, 3_600_000);
