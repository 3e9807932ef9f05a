// Host memory under repeated floods: the flood child's lines delivered to a
// page listener again and again, with the host's resident memory read after
// the first flood and after the last. Memory that grows with every flood means
// the host keeps what it delivered. Prints numbers; asserts nothing.
//
// Environment: VEXA_BINARY, VEXA_BENCH_FLOOD (the flood child),
// VEXA_BENCH_LINES (200000), VEXA_BENCH_FLOODS (50), VEXA_BENCH_REPORT.
import { readFileSync, writeFileSync } from "node:fs";
import { appProcesses, launch, type Desktop } from "../ui/e2e/desktop/harness";
import { fmt } from "./stats";

declare const test: (
  name: string,
  body: () => Promise<void>,
  timeoutMs: number,
) => void;

const lines = Number(process.env.VEXA_BENCH_LINES ?? 200_000);
const floods = Number(process.env.VEXA_BENCH_FLOODS ?? 50);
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
    let first = 0;
    let lost = 0;
    const along: string[] = [];
    for (let round = 1; round <= floods; round++) {
      const received = await desktop.run<number>(
        inPage,
        `exec '${flood}' ${lines}`,
        `memory-${round}`,
      );
      if (received !== lines) lost++;
      if (round === 1) first = await settledRssMb(pid);
      if (round % 10 === 0 && round < floods)
        along.push(`${round}: ${fmt(await settledRssMb(pid), 1)} MB`);
    }
    const last = await settledRssMb(pid);
    out.push(
      `Host memory (resident) under floods of ${fmt(lines)} lines delivered to a page listener`,
    );
    out.push(
      `  ${"idle".padEnd(22)} ${"after 1 flood".padStart(14)} ${`after ${floods} floods`.padStart(18)} ${"growth".padStart(10)}`,
    );
    out.push(
      `  ${`${fmt(idle, 1)} MB`.padEnd(22)} ${`${fmt(first, 1)} MB`.padStart(14)} ${`${fmt(last, 1)} MB`.padStart(18)} ${`${fmt(last - first, 1)} MB`.padStart(10)}` +
        `   (target: within 10 MB of the first flood)`,
    );
    if (along.length)
      out.push(`  along the way, after floods ${along.join(", ")}`);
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
