// What the app costs while it waits, in the real window at its first size
// (1360 x 860, the run panel shown): the CPU time of the app process and of
// its web process (from /proc, all their threads), over a period of 20 s
// (VEXA_BENCH_PERIOD_S) in three states, one after the other:
//   - no run;
//   - one live run that prints nothing (a project opener whose one step is a
//     `sleep`, so its step and status dots show it live);
//   - three live runs printing a line a second each (the quiet run stopped),
//     after 200 lines at once: the shown log is full from the start, so each
//     new line scrolls it, as it does all day after the first half minute.
// The runs are started and stopped as a person does, by clicks on the cards
// and on Stop. Each state settles for a few seconds before its period. It
// prints each process's share of one core and their sum beside the goal, and
// whether the window had the focus (an unfocused window stops its pulsing
// dots). Asserts only that the runs started.
//
// Environment: VEXA_BINARY, VEXA_BENCH_PERIOD_S (20), VEXA_BENCH_REPORT.
import {
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import {
  appProcesses,
  launch,
  writeDataFile,
  type Desktop,
} from "../ui/e2e/desktop/harness";
import { fmt } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const periodMs = Number(process.env.VEXA_BENCH_PERIOD_S ?? 20) * 1000;
const SETTLE_MS = 3000;
const GOAL_PERCENT = 3;
const TICK_MS = 1000 / 100;

// The web processes of the app started with this HOME (WebKit's, by program name).
function webProcesses(home: string): number[] {
  const marker = `HOME=${home}\0`;
  return readdirSync("/proc").flatMap((pid) => {
    if (!/^\d+$/.test(pid)) return [];
    try {
      if (basename(readlinkSync(`/proc/${pid}/exe`)) !== "WebKitWebProcess")
        return [];
      return readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker)
        ? [Number(pid)]
        : [];
    } catch {
      return [];
    }
  });
}

// CPU time (ms) in a stat file, user and system (a process's file counts its
// ended threads too).
function statCpuMs(path: string): number {
  const stat = readFileSync(path, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

// CPU time (ms) the process has used, all its threads, ended ones included.
const cpuMs = (pid: number) => statCpuMs(`/proc/${pid}/stat`);

// CPU time (ms) of each live thread of a process, by "name/tid".
function threadCpuMs(pid: number): Map<string, number> {
  const threads = new Map<string, number>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
      threads.set(`${name}/${tid}`, statCpuMs(`/proc/${pid}/task/${tid}/stat`));
    } catch {
      // ended meanwhile
    }
  }
  return threads;
}

// The threads that used most CPU between two readings, as "name share%".
function busiestThreads(
  before: Map<string, number>,
  after: Map<string, number>,
  ms: number,
): string {
  return [...after]
    .map(
      ([thread, cpu]) =>
        [
          thread.replace(/\/\d+$/, ""),
          ((cpu - (before.get(thread) ?? 0)) / ms) * 100,
        ] as const,
    )
    .filter(([, share]) => share >= 0.05)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 5)
    .map(([name, share]) => `${name} ${fmt(share, 2)}`)
    .join(", ");
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

const quiet = "sleep 100000";
const printer =
  'seq -f "line %g" 200; i=200; while true; do i=$((i+1)); echo "line $i"; sleep 1; done';
const opener = (id: string, title: string, cmd: string) => ({
  id,
  projectId: "shop",
  kind: "launch",
  title,
  steps: [{ id: `${id}-step`, kind: "shell", cmd }],
});

test("the app's CPU while it waits", async () => {
  const out: string[] = [];
  let desktop: Desktop | undefined;
  const started: string[] = [];
  const home = mkdtempSync(join(tmpdir(), "vexa-bench-idle-"));
  try {
    writeDataFile(home, {
      projects: [{ id: "shop", title: "Shop", path: home }],
      doors: [
        opener("quiet", "Quiet", quiet),
        opener("p1", "Printer 1", printer),
        opener("p2", "Printer 2", printer),
        opener("p3", "Printer 3", printer),
      ],
    });
    desktop = await launch({ home });
    const app = desktop;
    const card = (title: string) =>
      app.driver.findElement({
        css: `button.door-card-button[aria-label="${title}"]`,
      });
    await app.driver.wait(
      async () =>
        (await app.driver.findElements({ css: "button.door-card-button" }))
          .length === 4,
      30_000,
    );
    const [host] = appProcesses(home);
    const [web] = webProcesses(home);
    if (!host || !web)
      throw new Error("the app's or its web process was not found");

    const measure = async (what: string) => {
      await sleep(SETTLE_MS);
      const focused = await app.run<boolean>("return document.hasFocus()");
      const before = [cpuMs(host), cpuMs(web)];
      const threadsBefore = [threadCpuMs(host), threadCpuMs(web)];
      await sleep(periodMs);
      const [hostPct, webPct] = [cpuMs(host), cpuMs(web)].map(
        (ms, i) => ((ms - before[i]!) / periodMs) * 100,
      );
      const [hostThreads, webThreads] = [host, web].map((pid, i) =>
        busiestThreads(threadsBefore[i]!, threadCpuMs(pid), periodMs),
      );
      const sum = hostPct! + webPct!;
      out.push(
        `  ${what.padEnd(34)} ${`${fmt(hostPct!, 2)} %`.padStart(8)} ${`${fmt(webPct!, 2)} %`.padStart(8)} ${`${fmt(sum, 2)} %`.padStart(8)}   ${fmt(sum / GOAL_PERCENT, 2)}x   ${focused ? "yes" : "no"}`,
        `      host threads: ${hostThreads || "none"}`,
        `      web threads:  ${webThreads || "none"}`,
      );
    };
    const liveRuns = () =>
      app.run<number>(
        `return document.querySelectorAll(".door[data-running='true']").length`,
      );

    out.push(
      `Waiting: the app's CPU over ${fmt(periodMs / 1000)} s in each state, as a share of one core (goal at most ${GOAL_PERCENT} % for both processes together)`,
    );
    out.push(
      `  ${"state".padEnd(34)} ${"host".padStart(8)} ${"web".padStart(8)} ${"both".padStart(8)}   goal   focus`,
    );
    await measure("no run");

    await card("Quiet").click();
    await app.driver.wait(async () => (await liveRuns()) === 1, 30_000);
    started.push("quiet");
    await measure("one live run printing nothing");

    const panel = await app.driver.findElement({
      css: "aside[aria-label='Run output']",
    });
    await panel
      .findElement({ xpath: ".//button[normalize-space()='Stop']" })
      .click();
    for (const title of ["Printer 1", "Printer 2", "Printer 3"])
      await card(title).click();
    await app.driver.wait(async () => (await liveRuns()) === 3, 30_000);
    started.push("printers");
    await measure("three runs printing a line a second");
  } finally {
    await desktop?.close();
    rmSync(home, { recursive: true, force: true });
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(started).toEqual(["quiet", "printers"]);
});
