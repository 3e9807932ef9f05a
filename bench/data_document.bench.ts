// @vitest-environment jsdom
// Saving a large document: formatDataDocument and parseDataDocument of 5,000
// doors, and the time from a store change to the write handed to the host
// (the save debounce skipped with flushSave). Prints medians; asserts nothing
// about speed.
import { expect, it } from "vitest";
import type { DataDocument } from "../ui/src/doors/model";
import { median } from "./stats";

const DOORS = 5000;
const REPS = Number(process.env.VEXA_BENCH_REPS ?? 15);
const TARGET_MS = 30;

function bigDocument(): DataDocument {
  const projects = Array.from({ length: 50 }, (_, i) => ({
    id: `project-${i}`,
    title: `Project ${i}`,
    path: `~/code/p${i}`,
  }));
  const doors = Array.from({ length: DOORS }, (_, i) => {
    const projectId = `project-${i % 50}`;
    switch (i % 4) {
      case 0:
        return {
          id: crypto.randomUUID(),
          projectId,
          kind: "script" as const,
          title: `Script ${i}`,
          file: `~/s/${i}.mjs`,
          lastRunAt: 1.7e12 + i,
          retry: { count: 2, delay: "5s" },
        };
      case 1:
        return {
          id: crypto.randomUUID(),
          projectId,
          kind: "link" as const,
          title: `Link ${i} — café`,
          target: `https://example.com/${i}`,
        };
      case 2:
        return {
          id: crypto.randomUUID(),
          projectId,
          kind: "note" as const,
          title: `Note ${i}`,
          text: "line one\nline two ".repeat(4),
        };
      default:
        return {
          id: crypto.randomUUID(),
          projectId,
          kind: "launch" as const,
          title: `Open ${i}`,
          steps: [
            {
              id: crypto.randomUUID(),
              kind: "app" as const,
              app: "vscode" as const,
            },
            {
              id: crypto.randomUUID(),
              kind: "shell" as const,
              cmd: "npm run dev",
              background: true as const,
              waitPort: 5173,
            },
          ],
          webhooks: {
            onError: "https://hooks.example.com/x",
            headers: { "X-Key": "k" },
          },
        };
    }
  });
  return { projects, doors };
}

const ms = (x: number) => `${x.toFixed(2)} ms`;

it("formats, parses and saves a 5,000-door document", async () => {
  // Installed before any UI module loads: the host module reads it once.
  // A store over a host whose write only notes the time it was handed the text.
  let handedAt = 0;
  let written = "";
  const invoke = async (
    command: string,
    args?: { path?: string; contents?: string },
  ) => {
    if (command === "data_file") return "/bench/doors.json";
    if (command === "read_text_file") return text;
    if (command === "write_text_file") {
      handedAt = performance.now();
      written = args?.contents ?? "";
      return null;
    }
    throw new Error(`unexpected command ${command}`);
  };
  window.__VEXA_HOST__ = {
    platform: "linux",
    titleBarInset: 16,
    invoke,
  } as unknown as typeof window.__VEXA_HOST__;
  const { formatDataDocument, parseDataDocument } =
    await import("../ui/src/doors/document");
  const doc = bigDocument();
  const formatTimes: number[] = [];
  const parseTimes: number[] = [];
  let text = "";
  for (let r = 0; r < REPS; r++) {
    let t = performance.now();
    text = formatDataDocument(doc);
    formatTimes.push(performance.now() - t);
    t = performance.now();
    const parsed = parseDataDocument(text);
    parseTimes.push(performance.now() - t);
    expect(parsed.doors).toHaveLength(DOORS);
  }

  const { createDoorStore } = await import("../ui/src/doors/store");
  const store = createDoorStore(true);
  await store.loadDataFile();
  const saveTimes: number[] = [];
  for (let r = 0; r < REPS; r++) {
    const door = store.getDocument().doors[r]!;
    const changedAt = performance.now();
    store.updateDoor({ ...door, title: `${door.title} (${r})` });
    await store.flushSave();
    saveTimes.push(handedAt - changedAt);
  }
  expect(written).toContain(`(${REPS - 1})`);

  const save = median(saveTimes);
  const lines = [
    `Data document: ${DOORS} doors, ${(text.length / 1024 / 1024).toFixed(2)} MiB of text, median of ${REPS}`,
    `  formatDataDocument          ${ms(median(formatTimes))}`,
    `  parseDataDocument           ${ms(median(parseTimes))}`,
    `  store change to host write  ${ms(save)}   target at most ${TARGET_MS} ms (${(save / TARGET_MS).toFixed(2)}x of it)`,
  ];
  console.log(lines.join("\n"));
  if (process.env.VEXA_BENCH_REPORT)
    (await import("node:fs")).appendFileSync(
      process.env.VEXA_BENCH_REPORT,
      `${lines.join("\n")}\n`,
    );
});
