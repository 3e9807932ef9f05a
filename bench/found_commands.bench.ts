// @vitest-environment jsdom
// Looking at the top of a large monorepo for the commands its files name: a
// package.json of 2,000 scripts, a Makefile of 500 targets and a Procfile,
// through findCommands over a stand-in host that lists and reads the real
// files (the bridge's two round trips are not in it). Prints medians;
// asserts nothing about speed.
import {
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { median } from "./stats";

const SCRIPTS = 2000;
const TARGETS = 500;
const REPS = Number(process.env.VEXA_BENCH_REPS ?? 15);
const TARGET_MS = 50;

it("finds the commands of a monorepo's top folder", async () => {
  const folder = mkdtempSync(join(tmpdir(), "vexa-found-"));
  try {
    const scripts = Object.fromEntries(
      Array.from({ length: SCRIPTS }, (_, i) => [
        i % 10 === 0 ? `dev:app-${i}` : `build:package-${i}`,
        i % 10 === 0
          ? `pnpm --filter app-${i} exec vite --port ${3000 + i}`
          : `tsc -b packages/p${i} && node scripts/post.js ${i}`,
      ]),
    );
    writeFileSync(
      join(folder, "package.json"),
      JSON.stringify({ name: "mono", private: true, scripts }, null, 2),
    );
    writeFileSync(join(folder, "pnpm-lock.yaml"), "lockfileVersion: '9.0'\n");
    const rules = Array.from(
      { length: TARGETS },
      (_, i) =>
        `# target ${i}\ntask-${i}: dep-${i} \\\n  other-${i}\n\t@echo ${i} && ./run.sh --port ${i}\n`,
    );
    writeFileSync(
      join(folder, "Makefile"),
      `.PHONY: all\nCC ?= cc\n${rules.join("\n")}`,
    );
    writeFileSync(
      join(folder, "Procfile"),
      "web: node server.js\nworker: node worker.js\n",
    );

    window.__VEXA_HOST__ = {
      platform: "linux",
      titleBarInset: 16,
      invoke: async (command: string, args: { path: string }) => {
        if (command === "list_folder") return readdirSync(args.path).sort();
        if (command === "read_text_file")
          return readFileSync(args.path, "utf8");
        throw new Error(`unexpected command ${command}`);
      },
    } as unknown as typeof window.__VEXA_HOST__;
    const { findCommands } = await import("../ui/src/doors/found/findCommands");

    const times: number[] = [];
    let found = 0;
    for (let r = 0; r < REPS + 1; r++) {
      const start = performance.now();
      const findings = await findCommands(folder);
      if (r > 0) times.push(performance.now() - start);
      found = findings.files.reduce(
        (sum, file) => sum + file.commands.length,
        0,
      );
    }
    expect(found).toBe(SCRIPTS + TARGETS + 2);
    const took = median(times);
    const best = Math.min(...times);
    const lines = [
      `Found commands: ${SCRIPTS} scripts, ${TARGETS} make targets, 2 Procfile entries, median of ${REPS}`,
      `  findCommands                ${took.toFixed(2)} ms (best ${best.toFixed(2)} ms)   target at most ${TARGET_MS} ms (${(took / TARGET_MS).toFixed(2)}x of it)`,
    ];
    console.log(lines.join("\n"));
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, `${lines.join("\n")}\n`, {
        flag: "a",
      });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
