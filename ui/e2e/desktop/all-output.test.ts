// A project's services watched as one in the real window: a script and a
// project opener with two background steps run at once, "All output" shows
// their lines interleaved, each under its door's title (and the step's label)
// in the door's colour; the door's toggle hides its lines and is still off
// after the view is left and opened again, and Copy log copies what is shown. Screenshots at 1360 x 860 and
// 960 x 620 are kept in build/screenshots/.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-alloutput-"));
const code = join(home, "code");
let app: Desktop;

const API_CMD = "sh api.sh";
const WORKER_CMD = "sh worker.sh";

beforeAll(async () => {
  mkdirSync(code, { recursive: true });
  writeFileSync(join(code, "api.sh"), "while true; do echo api served a request; sleep 0.2; done\n");
  writeFileSync(join(code, "worker.sh"), "while true; do echo worker took a job; sleep 0.25; done\n");
  writeFileSync(
    join(code, "web.mjs"),
    'console.log("web listening");\nlet n = 0;\nsetInterval(() => console.log("web page " + ++n), 150);\n',
  );
  writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: code }],
    doors: [
      { id: "web", projectId: "shop", kind: "script", title: "Web", file: join(code, "web.mjs") },
      {
        id: "backend",
        projectId: "shop",
        kind: "launch",
        title: "Backend",
        steps: [
          { id: "api", kind: "shell", cmd: API_CMD, background: true },
          { id: "worker", kind: "shell", cmd: WORKER_CMD, background: true },
        ],
      },
    ],
  });
  app = await launch({ home });
  await resize(1360, 860);
  await app.driver.wait(async () => (await app.driver.findElements(By.css(".door"))).length > 0, 20_000);
}, 90_000);

afterEach(async (context) => {
  if (app && context.task.result?.state === "fail") await app.screenshot("alloutput-failed");
});

afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

async function resize(width: number, height: number) {
  await app.driver.manage().window().setRect({ width, height });
  await app.driver.wait(
    async () => (await app.run<string>("return innerWidth + 'x' + innerHeight")) === `${width}x${height}`,
    15_000,
    "the window kept its size",
  );
}

const PANEL = "aside[aria-label='Run output']";
const until = <T>(read: () => Promise<T>, timeout = 30_000) => expect.poll(read, { timeout, interval: 200 });
const inPanel = (xpath: string) => app.driver.findElement(By.xpath(`//aside[@aria-label='Run output']${xpath}`));
const button = (name: string) => inPanel(`//button[normalize-space(.)='${name}']`);
const openSwitcher = () => inPanel("//button[starts-with(normalize-space(.), 'Other runs')]").click();

// The drawn rows of the shown log: what leads each, in which colour, and the line.
const rows = () =>
  app.run<Array<{ from: string; colour: string; text: string }>>(
    `const log = document.querySelector("${PANEL} .run-log-layer:not([data-covered]) [role='log']");
     return [...(log?.querySelectorAll(".log-line") ?? [])].map((row) => {
       const from = row.querySelector(".log-from");
       return { from: from?.textContent ?? "", colour: from ? getComputedStyle(from).color : "", text: row.lastChild?.textContent ?? "" };
     });`,
  );
const froms = async () => new Set((await rows()).map((row) => row.from));
// Waits for the transitions under way (the drawer's, say) to end; the live dots pulse on.
const settled = () =>
  until(() =>
    app.run<number>(
      "return document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity).length",
    ),
  ).toBe(0);

it("shows two live runs' lines under their doors' titles, and a door's toggle hides its lines", async () => {
  for (const title of ["Web", "Backend"]) {
    await app.driver.findElement(By.css(`.door button[aria-label="${title}"]`)).click();
    await until(() => app.run<string>(`return document.querySelector("${PANEL} .run-title")?.textContent ?? ""`)).toBe(
      title,
    );
  }
  await openSwitcher();
  await button("All output").click();
  await until(() =>
    app.run<string>(`return document.querySelector("${PANEL} .run-head .eyebrow")?.textContent ?? ""`),
  ).toBe("All output");
  const api = `Backend \u00b7 ${API_CMD}`;
  const worker = `Backend \u00b7 ${WORKER_CMD}`;
  await until(froms).toEqual(new Set(["Web", "Backend", api, worker]));
  await until(
    async () => (await rows()).filter((row) => row.text.startsWith("web page")).length,
    60_000,
  ).toBeGreaterThan(3);

  const shown = await rows();
  // Each line under its own door: the script's lines under "Web", each step's under its label.
  for (const row of shown) {
    if (row.text.startsWith("web ")) expect(row.from).toBe("Web");
    if (row.text.startsWith("api ")) expect(row.from).toBe(api);
    if (row.text.startsWith("worker ")) expect(row.from).toBe(worker);
  }
  // Interleaved as they arrived: the doors take turns within the last lines.
  const last = shown.slice(-12).map((row) => row.from);
  expect(new Set(last).size).toBeGreaterThan(1);
  const colour = (from: string) => shown.find((row) => row.from === from)!.colour;
  expect(colour("Web")).not.toBe(colour(api));
  expect(colour(api)).toBe(colour(worker));
  await app.screenshot("alloutput-1360x860");

  const webToggle = inPanel("//*[@role='group'][@aria-label='Doors shown']//button[normalize-space(.)='Web']");
  expect(await webToggle.getAttribute("aria-pressed")).toBe("true");
  await webToggle.click();
  expect(await webToggle.getAttribute("aria-pressed")).toBe("false");
  await until(async () => (await froms()).has("Web")).toBe(false);
  await until(async () => (await rows()).length).toBeGreaterThan(5);
  await app.screenshot("alloutput-1360x860-web-hidden");

  // Copy log takes what is shown: the Backend's lines, each led by its door and step.
  await app.driver.findElement(By.css(`${PANEL} button[aria-label='Copy log']`)).click();
  await until(() => app.run<string>("return document.querySelector('.toast-stack')?.textContent ?? ''")).toContain(
    "Log copied",
  );
  const copied = execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }).split("\n");
  expect(copied.pop()).toBe("");
  expect(copied).toContain(`${api} | api served a request`);
  expect(copied).toContain(`${worker} | worker took a job`);
  expect(copied.filter((line) => !line.startsWith("Backend"))).toEqual([]);

  // A run shown on its own, then All output again: the toggle is still off.
  await openSwitcher();
  await until(() =>
    app.run<string>(`return document.querySelector("${PANEL} ul[aria-label='Services']")?.textContent ?? ""`),
  ).toContain("ready");
  await app.screenshot("alloutput-1360x860-services");
  await inPanel("//ul[@aria-label='Services']//button[starts-with(normalize-space(.), 'Web')]").click();
  await until(() => app.run<string>(`return document.querySelector("${PANEL} .run-title")?.textContent ?? ""`)).toBe(
    "Web",
  );
  await openSwitcher();
  await button("All output").click();
  await until(async () => [...(await froms())].sort()).toEqual([api, worker]);
  expect(await app.run<string | null>("return localStorage.getItem('vexa-home:hidden-output')")).toBe(
    '{"shop":["web"]}',
  );

  // In the narrow window the drawer shows the same view.
  await resize(960, 620);
  // The header's button shows once the page has taken in the narrow window.
  const runsButton = By.css("header button[aria-label^='Runs']");
  await app.driver.wait(async () => (await app.driver.findElements(runsButton)).length > 0, 15_000);
  await app.driver.findElement(runsButton).click();
  await until(() => app.run<boolean>("return document.getElementById('run-drawer') !== null")).toBe(true);
  await until(async () => [...(await froms())].sort()).toEqual([api, worker]);
  await settled();
  await app.screenshot("alloutput-960x620");
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
}, 120_000);
