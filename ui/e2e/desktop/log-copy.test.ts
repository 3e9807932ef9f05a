// A run's whole log leaves the real window as plain text: "Copy log" puts it
// on the desktop's clipboard (read back with xclip on the same display), and
// "Save log…" writes it through the desktop's own save dialog (driven with
// xdotool, as a person types a path), both with the times the log shows.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, expect, it } from "vitest";
import { launch, writeDataFile, type Desktop } from "./harness";

const home = mkdtempSync(join(tmpdir(), "vexa-home-e2e-log-copy-"));
let app: Desktop | undefined;
afterAll(async () => {
  await app?.close();
  rmSync(home, { recursive: true, force: true });
});

const LINES = 3000;
const panelText = () =>
  app!.driver.findElement(By.css("aside[aria-label='Run output']")).then((panel) => panel.getText());
const button = (name: string) =>
  app!.driver.findElement(By.xpath(`//button[@aria-label='${name}' or normalize-space(.)='${name}']`));
const toastShown = (message: string) =>
  app!.driver.wait(
    async () =>
      (await app!.run<string>("return document.querySelector('.toast-stack')?.textContent ?? ''")).includes(message),
    60_000,
    `no toast "${message}"`,
  );

async function until(what: string, check: () => Promise<boolean>) {
  await app!.driver.wait(async () => check().catch(() => false), 60_000, what);
}

const xdotool = (...args: string[]) =>
  execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();

async function dialogWindow(title: string): Promise<string> {
  const search = () => {
    try {
      return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n")[0] ?? "";
    } catch {
      return "";
    }
  };
  await expect.poll(search, { timeout: 60_000, message: `no window "${title}"` }).toMatch(/^\d+$/);
  return search();
}

it("copies and saves the whole log as plain text with times", async () => {
  const script = join(home, "code/colours.mjs");
  mkdirSync(join(home, "code"), { recursive: true });
  writeFileSync(
    script,
    `for (let i = 1; i <= ${LINES}; i++) console.log("\\x1b[32mline\\x1b[0m " + i);\nconsole.error("\\x1b[1;31mboom\\x1b[0m");\nprocess.exit(3);\n`,
  );
  writeDataFile(home, {
    projects: [{ id: "shop", title: "Shop", path: join(home, "code") }],
    doors: [{ id: "colours-door", projectId: "shop", kind: "script", title: "Colours", file: script }],
  });

  app = await launch({ home });
  await until(
    "the card",
    async () => (await app!.driver.findElements(By.css('button[aria-label="Colours"]'))).length > 0,
  );
  await app.driver.findElement(By.css('button[aria-label="Colours"]')).click();
  await until("the run failed", async () => (await panelText()).includes("\u2717 exit 3"));
  await button("Times").click();

  await button("Copy log").click();
  await toastShown("Log copied");
  const copied = execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", maxBuffer: 1 << 26 });
  const lines = copied.split("\n");
  expect(lines.pop()).toBe("");
  for (const line of lines) expect(line).toMatch(/^\d\d:\d\d:\d\d\.\d{3} /);
  const texts = lines.map((line) => line.slice(13));
  expect(texts[0]).toMatch(/^\$ node /);
  expect(texts.filter((text) => text.startsWith("line "))).toEqual(
    Array.from({ length: LINES }, (_, i) => `line ${i + 1}`),
  );
  expect(texts).toContain("boom");
  expect(texts.at(-1)).toContain("\u2717 exit 3");
  expect(copied).not.toContain("\x1b");

  // The dialog suggests a name and asks before replacing: a typed absolute path saves there.
  const target = join(home, "saved", "colours.log");
  mkdirSync(join(home, "saved"));
  await button("Save log…").click();
  const dialog = await dialogWindow("Save log");
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "ctrl+a");
  xdotool("type", target);
  xdotool("key", "Return");
  await toastShown(`Log saved to ${target}`);
  expect(readFileSync(target, "utf8")).toBe(copied);
}, 300_000);

it("a copied log whose first lines were dropped to keep the budget says so first", async () => {
  // A budget of 1 MB, which a run of 300,000 lines passes: its oldest segments go as it writes.
  const dropped = await app!.run<number>(`
    const host = window.__VEXA_HOST__;
    await host.invoke("prune_run_logs", { budgetBytes: 1024 * 1024 });
    await new Promise(async (done) => {
      const stop = await host.listen("door://exit", (e) => {
        if (e.procId === "over") { stop(); done(); }
      });
      host.invoke("run_process", { procId: "over", script: "seq 1 300000", runId: "over-budget" });
    });
    await host.invoke("end_run_log", { runId: "over-budget" });
    const head = await host.invoke("read_run_log", { runId: "over-budget", from: 0, count: 0 });
    await host.copyRunLog("over-budget", false, 1);
    await host.invoke("prune_run_logs", { budgetBytes: 500 * 1024 * 1024 });
    return head.dropped;`);
  expect(dropped).toBeGreaterThan(1000);
  const copied = execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", maxBuffer: 1 << 26 });
  const [note, first] = copied.split("\n", 2);
  expect(note).toBe(`The first ${dropped.toLocaleString("en-US")} lines were dropped to keep run logs within 1 MB.`);
  expect(first).toBe(String(dropped + 1));
});
