// Switching projects in the sidebar with 500 doors on each page, in the real
// window (the UI built into the binary). Each switch clicks the other
// project's row in the sidebar and is timed from the click to the first
// moment after the new page has been drawn: the first animation frame whose
// document shows the new project's title and cards, then the task after that
// frame's drawing. The page draws the cards near the view only, so how many
// it drew is printed too, and so is the same time for a frame that changes
// one word only, which no switch can beat, and for one that changes the drawn
// cards' texts by the DOM alone: the repaint of the cards that every switch
// has to draw. Prints p50, p95 and max, the p95 as a ratio to the one-word
// frame's p95 from the same run (goal: at most 2x), and where the time of a
// switch went: React's render and commit, the wait for the next frame, and
// that frame's style, layout and paint.
//
// Those times end at the page's frame; handing it to the window and onto the
// screen comes after, where the page cannot see it. So the two rows are then
// clicked as a person clicks, through XTest, and each click is timed to the
// screen's first and last change after it (bench_input_to_pixels).
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_REPS (switches
// per pair of projects, default 40), VEXA_BENCH_INPUT (the input to pixels
// program; that part is left out without it), VEXA_BENCH_REPORT (a file for
// the summary; standard output without it).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { identifier, launch } from "../ui/e2e/desktop/harness";
// @ts-expect-error: a plain script without type declarations
import { bigDocument } from "./big_document.mjs";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toBe(expected: unknown): void };

const switches = Number(process.env.VEXA_BENCH_REPS ?? 40);
const DOORS_PER_PAGE = 500;

const inPage = `
const [switches] = arguments;
const rows = () => [...document.querySelectorAll('nav[aria-label="Projects"] li button')];
const shownTitle = () => document.querySelector("main h1")?.textContent;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
while (rows().length < 2) await pause(50);
const times = [];
// Where a switch's time goes: the click until React's change to the page is
// in the document (a mutation observer is called just after the commit),
// then until the animation frame that shows it starts, then that frame's
// style, layout and paint (until the task after it).
const phases = { render: [], toFrame: [], draw: [] };
let marks = {};
const watcher = new MutationObserver(() => { marks.render ??= performance.now(); });
watcher.observe(document.querySelector("main"), { childList: true, subtree: true, characterData: true });
const frameAfter = (shown) =>
  new Promise((done) => {
    const check = () => {
      if (!shown()) return requestAnimationFrame(check);
      marks.frame = performance.now();
      setTimeout(() => done(performance.now()));
    };
    requestAnimationFrame(check);
  });
for (let i = 0; i < switches; i++) {
  const row = rows()[(i + 1) % 2];
  const title = row.querySelector(".sidebar-project-title").textContent;
  await pause(60);
  marks = {};
  const start = performance.now();
  const drawn = frameAfter(() => shownTitle() === title && document.querySelector("main .door"));
  row.click();
  const end = await drawn;
  times.push(end - start);
  const render = marks.render ?? start;
  phases.render.push(render - start);
  phases.toFrame.push(marks.frame - render);
  phases.draw.push(end - marks.frame);
}
watcher.disconnect();
// The same wait for a frame that changes one word of the page: what any drawn
// change costs in this window on this machine.
const floor = [];
const word = document.querySelector("main h1").appendChild(document.createElement("span"));
for (let i = 0; i < switches; i++) {
  await pause(60);
  const start = performance.now();
  word.textContent = " " + i;
  floor.push((await frameAfter(() => true)) - start);
}
word.remove();
// The same wait for the drawn cards' own texts rewritten by the DOM alone, a
// letter added to each and taken off again in turn: nothing moves and React
// does nothing, so this is what repainting the cards' area costs, which every
// switch has to do.
const cards = document.querySelectorAll("main .door").length;
const texts = [...document.querySelectorAll("main .door span")].filter((span) => span.childElementCount === 0);
const repaint = [];
for (let i = 0; i < switches; i++) {
  await pause(60);
  const start = performance.now();
  for (const text of texts) text.textContent = i % 2 ? text.textContent.slice(0, -1) : text.textContent + "x";
  repaint.push((await frameAfter(() => true)) - start);
}
return { times, floor, repaint, phases, cards, texts: texts.length };
`;

test("switching projects with 500 doors on a page", async () => {
  const home = mkdtempSync(join(tmpdir(), "vexa-bench-switch-"));
  const dataDir = join(home, ".local/share", identifier);
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    join(dataDir, "doors.json"),
    JSON.stringify(bigDocument(2, DOORS_PER_PAGE)),
  );
  const app = await launch({ home });
  try {
    await app.driver.manage().setTimeouts({ script: 240_000 });
    const { times, floor, repaint, phases, cards, texts } = await app.run<{
      times: number[];
      floor: number[];
      repaint: number[];
      phases: Record<"render" | "toFrame" | "draw", number[]>;
      cards: number;
      texts: number;
    }>(inPage, switches);
    const repaintSorted = [...repaint].sort((a, b) => a - b);
    const floorSorted = [...floor].sort((a, b) => a - b);
    const sorted = [...times].sort((a, b) => a - b);
    expect(cards > 0).toBe(true);
    const p95 = quantile(sorted, 0.95);
    const floorP95 = quantile(floorSorted, 0.95);
    const summary = [
      `Project switch: ${switches} clicks in the sidebar between two projects of ${DOORS_PER_PAGE} doors each`,
      `  click to drawn frame: p50 ${fmt(median(times), 1)} ms, p95 ${fmt(p95, 1)} ms, max ${fmt(sorted.at(-1) ?? 0, 1)} ms`,
      `  a frame that changes one word of the page, timed the same way: p50 ${fmt(median(floor), 1)} ms, p95 ${fmt(floorP95, 1)} ms`,
      `  p95 ${fmt(p95 / floorP95, 2)}x the one-word frame's p95 (goal at most 2x); p50 ${fmt(median(times) / median(floor), 2)}x its p50`,
      `  the ${texts} texts of the drawn cards changed by the DOM alone (nothing moves, no React), timed the same way: p50 ${fmt(median(repaint), 1)} ms, p95 ${fmt(quantile(repaintSorted, 0.95), 1)} ms, ${fmt(quantile(repaintSorted, 0.95) / floorP95, 2)}x the one-word frame's p95: what repainting the cards costs, which a switch cannot go below`,
      `  where it went, median ms: click to React's commit ${fmt(median(phases.render), 1)}, to the next frame ${fmt(median(phases.toFrame), 1)}, that frame's style, layout and paint ${fmt(median(phases.draw), 1)}`,
      `  cards drawn on the page at the top of its view: ${cards} of ${DOORS_PER_PAGE}`,
    ];
    const input = process.env.VEXA_BENCH_INPUT;
    if (input) {
      // The middles of the two rows on the screen, the title each shows, and
      // the page's title on the screen: a switch's first change is the one
      // that reaches it.
      const { rows, title } = await app.run<{
        rows: { at: string; title: string }[];
        title: string;
      }>(`
        const x = (v) => Math.round(window.screenX + v), y = (v) => Math.round(window.screenY + v);
        const rows = [...document.querySelectorAll('nav[aria-label="Projects"] li button')].slice(0, 2).map((row) => {
          const box = row.getBoundingClientRect();
          return { at: x(box.x + box.width / 2) + "," + y(box.y + box.height / 2), title: row.querySelector(".sidebar-project-title").textContent };
        });
        const box = document.querySelector("main h1").getBoundingClientRect();
        return { rows, title: [x(box.x), y(box.y), Math.round(box.width), Math.round(box.height)].join(",") };`);
      const shown = () =>
        app.run<string>(
          `return document.querySelector("main h1")?.textContent`,
        );
      const clicked = (rounds: number) =>
        execFileSync(
          input,
          ["clicks", rows[0]!.at, rows[1]!.at, String(rounds), title],
          {
            encoding: "utf8",
          },
        )
          .trim()
          .split("\n")
          .map((line) => line.split(" ").map(Number) as [number, number]);
      clicked(2);
      const times = clicked(switches / 2);
      expect(await shown()).toBe(rows[1]!.title);
      const seen = times.filter(([first]) => first >= 0);
      const first = seen.map(([ms]) => ms).sort((a, b) => a - b);
      const last = seen.map(([, ms]) => ms).sort((a, b) => a - b);
      summary.push(
        `  clicked by XTest (${times.length} clicks after 4 for warm-up), click to the screen's first change at the page's title: p50 ${fmt(median(first), 1)} ms, p95 ${fmt(quantile(first, 0.95), 1)} ms; to its last change: p50 ${fmt(median(last), 1)} ms, p95 ${fmt(quantile(last, 0.95), 1)} ms, max ${fmt(last.at(-1) ?? 0, 1)} ms${seen.length < times.length ? `; ${times.length - seen.length} clicks changed nothing within 1 s` : ""}`,
      );
    }
    const report = summary.join("\n");
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, `${report}\n`, {
        flag: "a",
      });
    else console.log(report);
  } finally {
    await app.close();
    rmSync(home, {
      recursive: true,
      force: true,
      maxRetries: 10,
      retryDelay: 100,
    });
  }
});
