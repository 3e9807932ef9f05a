// From `vexa-home run <door>` in a terminal to the run's first output line
// drawn in the window, against a click on the door's card. Each start, the
// page watches the run panel in every animation frame and notes the wall
// clock when the child's line is drawn; a command-line start is timed from
// just before its process is spawned, a click from the moment the card's
// button is clicked in the page. Between starts the finished run is cleared.
// Kinds alternate; one warm-up of each. Prints medians and the ratio (goal:
// the command line within 1.2x the click), and what the command's process
// costs by itself (`vexa-home --help`: loading the binary and its libraries).
//
// Environment: VEXA_BINARY, VEXA_BENCH_REPS (starts of each kind, 20), VEXA_BENCH_REPORT.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  binary,
  launch,
  writeDataFile,
  type Desktop,
} from "../ui/e2e/desktop/harness";
import { fmt, median } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const reps = Number(process.env.VEXA_BENCH_REPS ?? 20);

// The child's line; the command line that prints it does not hold it.
const LINE = "tick";
const watch = `
window.__seen = null;

const look = () => {
  const panel = document.querySelector("aside[aria-label='Run output'] .run-log, aside[aria-label='Run output']");
  if (panel && [...panel.querySelectorAll("*")].some((e) => e.childElementCount === 0 && e.textContent === "${LINE}")) {
    window.__seen = performance.timeOrigin + performance.now();
  } else requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;
const clickCard = `${watch}
const button = [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Tick" || b.textContent.trim() === "Tick");
const at = performance.timeOrigin + performance.now();
button.click();
return at;
`;

function run(env: Record<string, string>, ...args: string[]): Promise<number> {
  const started = Date.now();
  return new Promise((done, fail) =>
    execFile(binary, args, { env, timeout: 30_000 }, (error) =>
      error ? fail(error) : done(Date.now() - started),
    ),
  );
}

test("outside run: the command line against a click", async () => {
  const out: string[] = [];
  const home = mkdtempSync(join(tmpdir(), "vexa-bench-outside-"));
  mkdirSync(join(home, "p"));
  writeDataFile(home, {
    projects: [{ id: "p", title: "P", path: join(home, "p") }],
    doors: [
      {
        id: "tick",
        projectId: "p",
        kind: "launch",
        title: "Tick",
        steps: [{ id: "s", kind: "shell", cmd: "printf 't%sk\\n' ic" }],
      },
    ],
  });
  const env = {
    ...(process.env as Record<string, string>),
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
  };
  const times: Record<"cli" | "click", number[]> = { cli: [], click: [] };
  const problems: string[] = [];
  let desktop: Desktop | undefined;
  try {
    desktop = await launch({ home });
    const app = desktop;
    await app.driver.wait(
      () =>
        app.run<boolean>(
          `const b = document.querySelector('button[data-project="p"]'); b?.click(); return !!b;`,
        ),
      15_000,
    );
    const seen = async () => {
      const deadline = Date.now() + 20_000;
      while (Date.now() < deadline) {
        const at = await app.run<number | null>("return window.__seen");
        if (at !== null) return at;
        await new Promise((r) => setTimeout(r, 20));
      }
      throw new Error("the line was not drawn within 20 s");
    };
    const clear = async () => {
      // The run ends right after its line; then Clear empties the panel.
      await app.driver.wait(
        async () =>
          (await app.run<string>("return document.body.innerText")).includes(
            "done",
          ),
        15_000,
      );
      await app.run(
        `[...document.querySelectorAll("aside button")].find((b) => b.textContent.trim() === "Clear").click();`,
      );
    };
    for (let i = 0; i <= reps; i++) {
      for (const kind of i % 2 === 0
        ? (["cli", "click"] as const)
        : (["click", "cli"] as const)) {
        try {
          let from: number;
          if (kind === "cli") {
            await app.run(watch);
            from = Date.now();
            await run(env, "run", "Tick");
          } else {
            from = await app.run<number>(clickCard);
          }
          const drawn = await seen();
          if (i > 0) times[kind].push(drawn - from);
          await clear();
        } catch (error) {
          problems.push(`${kind} start ${i}: ${String(error)}`);
        }
      }
    }
    const alone: number[] = [];
    for (let i = 0; i < reps; i++) alone.push(await run(env, "--help"));
    const cli = median(times.cli);
    const click = median(times.click);
    out.push(
      `Outside run: ${reps} starts of each after one warm-up, to the child's first line drawn (wall-clock ms)`,
    );
    out.push(
      `  click on the card (in the page)       median ${fmt(click, 1).padStart(7)}`,
    );
    out.push(
      `  vexa-home run <door> (from spawn)     median ${fmt(cli, 1).padStart(7)}`,
    );
    out.push(
      `  vexa-home --help alone (spawn to exit) median ${fmt(median(alone), 1).padStart(6)}`,
    );
    out.push(
      `  the command line against the click: ${fmt(cli / click, 2)}x (goal at most 1.2x)`,
    );
    out.push(
      `  every start drawn: ${problems.length === 0 ? "yes" : `NO: ${problems.join("; ")}`}`,
    );
  } finally {
    await desktop?.close();
    rmSync(home, { recursive: true, force: true });
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
  }
  expect(problems).toEqual([]);
});
