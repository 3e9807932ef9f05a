// The launcher over 5,000 doors: from a keystroke in its search field to the
// list drawn. The real window (UI from the dev server with React's production
// build, so the launcher is the app's own) starts on a data file of 5,000 doors in 50 projects; the
// launcher is opened as Control+K opens it. Each keystroke, at a fast
// typist's pace, edits the field's text through the editor as a key press
// does (which sends the field's input event); the time runs until the
// frame after React's commit has been drawn (a task queued from that frame's
// animation callback runs after its style, layout and paint). Prints p50, p95
// and max per run, and beside them the same time for a frame that changes
// one word only, which no keystroke can beat, and for one that changes the
// drawn rows' texts by the DOM alone: the repaint of the rows that a keystroke
// changing them has to draw. Asserts only that every query drew the rows it matches (up
// to the first batch the launcher draws before its list is scrolled).
//
// Those times end at the page's frame; what comes after it (the frame handed
// to the window and put on the screen) the page cannot see. So the same
// launcher is then typed into as a person types, by XTest keys, and each key
// is timed to the screen's next change (bench_input_to_pixels, with the
// caret's blinking turned off).
//
// Environment: VEXA_BINARY (the desktop binary), VEXA_BENCH_INPUT (the input
// to pixels program; that part is left out without it), VEXA_BENCH_REPS (3),
// VEXA_BENCH_REPORT (a file for the summary; standard output without it).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  identifier,
  launch,
  startDevServer,
  type Desktop,
} from "../ui/e2e/desktop/harness";
import { fmt, median, quantile } from "./stats";

declare const test: (name: string, body: () => Promise<void>) => void;
declare const expect: (value: unknown) => { toEqual(expected: unknown): void };

const DOORS = 5000;
const PROJECTS = 50;
const reps = Number(process.env.VEXA_BENCH_REPS ?? 3);
/** What the XTest keys type, then erase. */
const TYPED = "deploy script";
/** Rows the launcher draws before the list is scrolled. */
const FIRST_BATCH = 12;
const KINDS = ["script", "flow", "link", "note", "launch", "task", "list"];

function bigDocument() {
  const projects = Array.from({ length: PROJECTS }, (_, i) => ({
    id: `project-${i}`,
    title: `Project ${i} ${i % 2 ? "web" : "api"}`,
  }));
  const doors = Array.from({ length: DOORS }, (_, i) => {
    const kind = KINDS[i % KINDS.length]!;
    const base = {
      id: `door-${i}`,
      projectId: `project-${i % PROJECTS}`,
      kind,
      title: `${["Deploy", "Sync", "Open", "Seed", "Check"][i % 5]} ${kind} ${i}`,
    };
    switch (kind) {
      case "script":
        return { ...base, file: `~/s/${i}.mjs` };
      case "flow":
        return { ...base, file: `~/f/${i}.mjs` };
      case "link":
        return { ...base, target: `https://example.com/${i}` };
      case "note":
        return { ...base, text: "n" };
      case "launch":
        return { ...base, steps: [] };
      default:
        return base;
    }
  });
  return { version: 1, projects, doors };
}

// What is typed, one keystroke at a time: a word, a second and third piece,
// a deletion, a query that matches projects, one that matches nothing, and
// the field cleared before each new query.
const KEYSTROKES = [
  { type: "deploy" },
  { type: " script 1" },
  { erase: 1 },
  { clear: true },
  { type: "project 4 web" },
  { clear: true },
  { type: "zzz" },
  { clear: true },
  { type: "sync flow" },
].reduce<string[]>((typed, step) => {
  let text = typed.at(-1) ?? "";
  if ("type" in step)
    for (const character of step.type) typed.push((text += character));
  else typed.push("erase" in step ? text.slice(0, -step.erase) : "");
  return typed;
}, []);

interface Measure {
  error?: string;
  times: number[];
  commits: number[];
  toFrame: number[];
  draw: number[];
  problems: string[];
  /** Frames that change one word only. */
  floor: number[];
  /** Frames that change the drawn rows' texts by the DOM alone. */
  repaint: number[];
}

// In the window: open the launcher, then per keystroke time from setting the text to the drawn frame.
const inPage = `
const [queries, batch] = arguments;
const { openLauncher, closeOverlays } = await import("/src/state/overlays.ts");
const { doorStore } = await import("/src/doors/store.ts");
const { launcherItems, matchItems } = await import("/src/views/launcher/launcherItems.ts");
closeOverlays();
await new Promise((r) => requestAnimationFrame(() => r()));
openLauncher();
const find = (ms) => new Promise((done) => {
  const started = performance.now();
  const look = () => {
    const found = document.querySelector('[role="combobox"][aria-label="Search doors"]');
    if (found || performance.now() - started > ms) return done(found);
    requestAnimationFrame(look);
  };
  look();
});
let field = await find(2000);
let unmount = () => {};
if (!field) {
  // A frame that does not draw the launcher yet: mount the same component, with the app's own React.
  const source = await (await fetch("/src/views/launcher/Launcher.tsx")).text();
  const at = source.indexOf("/node_modules/.vite-production/deps/react.js?v=");
  const react = at < 0 ? null : source.slice(at, source.indexOf('"', at));
  if (react) {
    const React = (await import(react)).default;
    const client = await import(react.replace("react.js", "react-dom_client.js"));
    const createRoot = client.createRoot ?? client.default.createRoot;
    const { Launcher } = await import("/src/views/launcher/Launcher.tsx");
    const root = createRoot(document.body.appendChild(document.createElement("div")));
    root.render(React.createElement(Launcher, { projectId: null }));
    unmount = () => root.unmount();
    field = await find(5000);
  }
}
if (!field) return { error: "the launcher did not open", times: [], commits: [], toFrame: [], draw: [], problems: [], floor: [], repaint: [] };
// Typing starts once the launcher's opening fade is over.
await Promise.all((field.closest(".modal-layer")?.getAnimations() ?? []).map((animation) => animation.finished));
// Each keystroke edits the field as typing does, through the editor: the
// added letters inserted at the end, a deletion as Backspace, anything else
// as a replacement of the whole text. The field fires its input event within
// the call. (Setting the value of a focused field from a script instead makes
// WebKit repaint the whole window in the next frame, drawn without
// compositing, which a person typing never causes.)
const type = (query) => {
  const now = field.value;
  const end = now.length;
  field.setSelectionRange(end, end);
  if (query.startsWith(now)) document.execCommand("insertText", false, query.slice(end));
  else if (now.startsWith(query) && end - query.length === 1) document.execCommand("delete");
  else {
    field.select();
    if (query === "") document.execCommand("delete");
    else document.execCommand("insertText", false, query);
  }
};
// The frame's end is marked by a message the window posts to itself, a task
// that runs once the frame is drawn. (A MessageChannel's messages travel
// through WebKit's network process, which adds its round trip to each.)
const waiting = [];
const onMessage = (event) => { if (event.data === "vexa-bench-frame") waiting.shift()(performance.now()); };
window.addEventListener("message", onMessage);
// When the last frame waited for began: its animation callbacks, before its style, layout and paint.
let frameAt = 0;
const drawn = () => new Promise((done) => requestAnimationFrame(() => {
  frameAt = performance.now();
  waiting.push(done);
  window.postMessage("vexa-bench-frame", "*");
}));
const items = launcherItems(doorStore.getDocument(), null);
const times = [];
const commits = [];
// Where each keystroke's time went: React's commit, then the wait for the next frame, then that frame's drawing.
const toFrame = [];
const draw = [];
const problems = [];
// Keys come at a fast typist's pace, 60 to 76 ms apart, to a page that has
// drawn its last change and is idle, not just after a frame was drawn (which
// adds the wait for the next frame to every keystroke).
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const intoFrame = (i) => pause(60 + ((i * 7) % 17));
for (const [i, query] of queries.entries()) {
  await drawn();
  await intoFrame(i);
  const start = performance.now();
  type(query);
  // React commits a change from an input event before the event is over.
  commits.push(performance.now() - start);
  const end = await drawn();
  times.push(end - start);
  toFrame.push(frameAt - start - commits.at(-1));
  draw.push(end - frameAt);
  // The launcher draws its first batch of matches, more as the list scrolls.
  const expected = Math.min(batch, matchItems(items, query).filter((item) => item.group === "Doors").length);
  const shown = document.querySelectorAll('#launcher-list [role="group"][aria-label="Doors"] [role="option"]').length;
  if (field.value !== query) problems.push(JSON.stringify(query) + ": the field holds " + JSON.stringify(field.value));
  if (shown !== expected) problems.push(JSON.stringify(query) + ": " + shown + " door rows, not " + expected);
}
// The same wait for a frame that changes one word of the open launcher: what
// any drawn change costs in this window on this machine.
const floor = [];
const word = document.querySelector(".launcher-footer").appendChild(document.createElement("span"));
for (let i = 0; i < queries.length; i++) {
  await drawn();
  await intoFrame(i);
  const start = performance.now();
  word.textContent = "frame " + i;
  floor.push((await drawn()) - start);
}
word.remove();
// The same wait for the drawn rows' own texts rewritten by the DOM alone, a
// letter added to each and taken off again in turn: nothing moves and React
// does nothing, so this is what repainting the rows costs, which a keystroke
// that changes the matches has to do.
const texts = [...document.querySelectorAll('#launcher-list [role="option"] span')].filter((span) => span.childElementCount === 0);
const repaint = [];
for (let i = 0; i < queries.length; i++) {
  await drawn();
  await intoFrame(i);
  const start = performance.now();
  for (const text of texts) text.textContent = i % 2 ? text.textContent.slice(0, -1) : text.textContent + "x";
  repaint.push((await drawn()) - start);
}
unmount();
closeOverlays();
window.removeEventListener("message", onMessage);
return { times, commits, toFrame, draw, problems, floor, repaint };
`;

// Opens the launcher with the focus in its search field, its fade over.
const openLauncher = `
const { openLauncher, closeOverlays } = await import("/src/state/overlays.ts");
closeOverlays();
await new Promise((r) => requestAnimationFrame(() => r()));
openLauncher();
for (let i = 0; i < 100; i++) {
  const field = document.querySelector('[role="combobox"][aria-label="Search doors"]');
  if (field) {
    field.focus();
    await Promise.all((field.closest(".modal-layer")?.getAnimations() ?? []).map((animation) => animation.finished));
    return true;
  }
  await new Promise((r) => setTimeout(r, 50));
}
return false;
`;

test("launcher over 5,000 doors", async () => {
  const home = mkdtempSync(join(tmpdir(), "vexa-bench-launcher-"));
  const dataDir = join(home, ".local/share", identifier);
  mkdirSync(dataDir, { recursive: true });
  // A blinking caret would change the screen between keys.
  mkdirSync(join(home, ".config/gtk-3.0"), { recursive: true });
  writeFileSync(
    join(home, ".config/gtk-3.0/settings.ini"),
    "[Settings]\ngtk-cursor-blink = false\n",
  );
  writeFileSync(join(dataDir, "doors.json"), JSON.stringify(bigDocument()));
  const out: string[] = [];
  const runs: {
    p50: number;
    p95: number;
    max: number;
    commit: number;
    phases: [number, number, number];
    floor: number;
    repaint: number;
    ok: boolean;
  }[] = [];
  let devServer: { close(): Promise<void> } | undefined;
  let desktop: Desktop | undefined;
  try {
    devServer = await startDevServer({ production: true });
    desktop = await launch({ dev: true, home });
    await desktop.driver.manage().setTimeouts({ script: 120_000 });
    out.push(
      `Launcher: ${fmt(DOORS)} doors in ${PROJECTS} projects, ${KEYSTROKES.length} keystrokes per run, keystroke to drawn list, ${reps} runs after one warm-up`,
    );
    out.push(
      `  ${"run".padEnd(8)} ${"p50 ms".padStart(8)} ${"p95 ms".padStart(8)} ${"max ms".padStart(8)} ${"commit p95".padStart(11)} ${"one word p95".padStart(13)} ${"rows' text p95".padStart(15)}   rows as matched`,
    );
    for (let round = 0; round <= reps; round++) {
      const r = await desktop.run<Measure>(inPage, KEYSTROKES, FIRST_BATCH);
      const sorted = [...r.times].sort((a, b) => a - b);
      const ok = !r.error && r.problems.length === 0;
      const row = {
        p50: quantile(sorted, 0.5),
        p95: quantile(sorted, 0.95),
        max: sorted.at(-1) ?? 0,
        commit: quantile(
          [...r.commits].sort((a, b) => a - b),
          0.95,
        ),
        phases: [median(r.commits), median(r.toFrame), median(r.draw)] as [
          number,
          number,
          number,
        ],
        floor: quantile(
          [...r.floor].sort((a, b) => a - b),
          0.95,
        ),
        repaint: quantile(
          [...r.repaint].sort((a, b) => a - b),
          0.95,
        ),
        ok,
      };
      out.push(
        `  ${(round === 0 ? "warm-up" : String(round)).padEnd(8)} ${fmt(row.p50, 1).padStart(8)} ${fmt(row.p95, 1).padStart(8)} ${fmt(row.max, 1).padStart(8)} ${fmt(row.commit, 1).padStart(11)} ${fmt(row.floor, 1).padStart(13)} ${fmt(row.repaint, 1).padStart(15)}   ${ok ? "yes" : `NO: ${r.error ?? r.problems.slice(0, 3).join("; ")}`}`,
      );
      if (round > 0) runs.push(row);
    }
    const p95 = median(runs.map((r) => r.p95));
    const floor = median(runs.map((r) => r.floor));
    out.push(
      `  median p95: ${fmt(p95, 1)} ms; of which React's commit p95 ${fmt(median(runs.map((r) => r.commit)), 1)} ms`,
    );
    const phase = (i: number) => fmt(median(runs.map((r) => r.phases[i]!)), 1);
    out.push(
      `  where a keystroke went, median ms: React's commit ${phase(0)}, to the next frame ${phase(1)}, that frame's style, layout and paint ${phase(2)}`,
    );
    out.push(
      `  a frame that changes one word of the open launcher, timed the same way: p95 ${fmt(floor, 1)} ms`,
    );
    const repaint = median(runs.map((r) => r.repaint));
    out.push(
      `  the drawn rows' texts changed by the DOM alone (nothing moves, no React), timed the same way: p95 ${fmt(repaint, 1)} ms, ${fmt(repaint / floor, 2)}x the one-word frame's p95: what repainting the rows costs, which a keystroke that changes them cannot go below`,
    );
    out.push(
      `  keystroke p95 ${fmt(p95 / floor, 2)}x the one-word frame's p95 (goal at most 1.1x); per run: ${runs.map((r) => fmt(r.p95 / r.floor, 2)).join(", ")}`,
    );
    const input = process.env.VEXA_BENCH_INPUT;
    if (input) {
      if (!(await desktop.run<boolean>(openLauncher)))
        throw new Error("the launcher did not open");
      const typed = (rounds: number) =>
        execFileSync(input, ["keys", TYPED, String(rounds)], {
          encoding: "utf8",
        })
          .trim()
          .split("\n")
          .map((line) => line.split(" ").map(Number) as [number, number]);
      typed(1);
      const times = typed(reps);
      const seen = times.filter(([first]) => first >= 0);
      const first = seen.map(([ms]) => ms).sort((a, b) => a - b);
      const last = seen.map(([, ms]) => ms).sort((a, b) => a - b);
      out.push(
        `  typed by XTest ("${TYPED}" and back, ${reps} times after one warm-up), key to the screen's first change: p50 ${fmt(quantile(first, 0.5), 1)} ms, p95 ${fmt(quantile(first, 0.95), 1)} ms; to its last change: p50 ${fmt(quantile(last, 0.5), 1)} ms, p95 ${fmt(quantile(last, 0.95), 1)} ms, max ${fmt(last.at(-1) ?? 0, 1)} ms${seen.length < times.length ? `; ${times.length - seen.length} keys changed nothing within 1 s` : ""}`,
      );
    }
  } finally {
    await desktop?.close();
    await devServer?.close();
    const text = out.join("\n") + "\n";
    if (process.env.VEXA_BENCH_REPORT)
      writeFileSync(process.env.VEXA_BENCH_REPORT, text);
    else process.stdout.write(text);
    rmSync(home, {
      recursive: true,
      force: true,
      maxRetries: 10,
      retryDelay: 100,
    });
  }
  expect(runs.every((r) => r.ok)).toEqual(true);
});
