// Runs watched on the home screen in the real window, driven as a person
// would with clicks and keys: a project opener whose shell step keeps a
// server running on a loopback port until Stop, and a door whose webhooks
// reach a loopback receiver when it is run from its card.
import { readFileSync, mkdirSync } from "node:fs";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { By, Key, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freePort, launch, type Desktop } from "./harness";

let app: Desktop;
let folder: string;

const quote = (text: string) => (text.includes('"') ? `'${text}'` : `"${text}"`);
// A button by its accessible name (its label, else its text), optionally inside the open dialog.
const button = (name: string, inDialog = false) =>
  app.driver.findElement(
    By.xpath(
      `${inDialog ? '//*[@role="dialog"]' : ""}//button[@aria-label=${quote(name)} or (not(@aria-label) and normalize-space(.)=${quote(name)})]`,
    ),
  );
const byId = (id: string) => app.driver.findElement(By.id(id));
const inDialog = (css: string) => app.driver.findElement(By.css(`[role="dialog"] ${css}`));
// The form control a <label> names, through its `for` or by holding it.
async function labelled(text: string): Promise<WebElement> {
  const label = await app.driver.findElement(By.xpath(`//*[@role="dialog"]//label[normalize-space(.)=${quote(text)}]`));
  const target = await label.getAttribute("for");
  return target ? byId(target) : label.findElement(By.css("input, select, textarea"));
}
// Presses Tab until the field the label names has the focus.
async function tabTo(label: string) {
  const id = await (await labelled(label)).getAttribute("id");
  for (let presses = 0; presses < 10; presses++) {
    if ((await app.run<string>("return document.activeElement?.id ?? ''")) === id) return;
    await app.driver.actions().sendKeys(Key.TAB).perform();
  }
  throw new Error(`Tab never reached "${label}"`);
}
const hash = () => app.run<string>("return location.hash");
const until = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 15_000, interval: 100 });
async function type(element: WebElement, keys: string) {
  await element.click();
  await element.sendKeys(keys);
}
// Replaces what a field holds, as a person would: erase it, then type.
async function retype(element: WebElement, keys: string) {
  await element.click();
  const held = (await element.getAttribute("value")) ?? "";
  await element.sendKeys(Key.END, ...Array<string>(held.length).fill(Key.BACK_SPACE), keys);
}

// What the run panel shows of the shown run.
const panel = () =>
  app.run<{ badge: string; steps: Array<{ status: string; label: string; note: string }>; log: string }>(
    `const panel = document.querySelector("aside[aria-label='Run output']");
     return {
       badge: panel?.querySelector(".run-badge")?.textContent ?? "",
       steps: [...(panel?.querySelectorAll(".run-steps .step-row") ?? [])].map((row) => ({
         status: row.dataset.status,
         label: row.querySelector(".step-label").textContent,
         note: row.querySelector(".step-note").textContent,
       })),
       log: panel?.querySelector(".log-view")?.textContent ?? "",
     };`,
  );

// The drawn rows, the line at the top of the log's view, and the height
// of its content; where it is scrolled and whether it has the focus tell
// what went wrong when it is not as expected.
const log = () =>
  app.run<{ rows: number; last: string; top: string; height: number }>(
    `const box = document.querySelector("aside[aria-label='Run output'] .log-view");
     const rows = box.querySelectorAll(".log-line");
     const { left, top } = box.getBoundingClientRect();
     return {
       rows: rows.length,
       last: rows[rows.length - 1]?.textContent ?? "",
       top: document.elementFromPoint(left + 20, top + 16)?.closest(".log-line")?.textContent ?? "",
       height: box.scrollHeight,
       scrollTop: box.scrollTop,
       focused: document.activeElement === box,
       steps: window.__logSteps,
     };`,
  );
const logBox = () => app.driver.findElement(By.css("aside[aria-label='Run output'] .log-view"));
// A click near the log's top edge, which stays where it is while the lists
// under the log (other runs, earlier runs) grow and shrink it; a click at its
// centre could land on one of their rows meanwhile. The log then holds the
// focus, so the keys that follow scroll it.
const clickLog = async () => {
  const box = await logBox();
  const { height } = await box.getRect();
  await app.driver
    .actions()
    .move({ origin: box, x: 0, y: -Math.floor(height / 2) + 8 })
    .click()
    .perform();
  await until(() => app.run<boolean>("return document.activeElement?.classList.contains('log-view') ?? false")).toBe(
    true,
  );
};
// End until the scroll is within the view's 24 px of the end (WebKit may
// stop it short when the panel's layout changes meanwhile, and End again goes
// on), then a frame for the view to see it there and follow the end again.
const backToEnd = async () => {
  await until(async () => {
    await app.driver.actions().sendKeys(Key.END).perform();
    return app.run<number>(
      `const box = document.querySelector("aside[aria-label='Run output'] .log-view");
       return box.scrollHeight - box.scrollTop - box.clientHeight;`,
    );
  }).toBeLessThan(24);
  await app.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
};
// A new run of the door, followed to its end: only the end is drawn.
const runToEnd = async () => {
  await button("Count").click();
  await until(async () => {
    const { last, rows } = await log();
    return { last, tail: rows < 400, badge: (await panel()).badge };
  }).toEqual({ last: "400", tail: true, badge: "done" });
  return log();
};

// A new project opener named `name` whose one step is the shell command `cmd`.
async function newShellOpener(name: string, cmd: string) {
  await button("New door").click();
  await inDialog('input[name="door-kind"][value="launch"]').click();
  await retype(await byId("door-title"), name);
  await inDialog('select[aria-label="Step 1 type"] option[value="shell"]').click();
  await type(await inDialog('input[aria-label="Command"]'), cmd);
}

const portOpen = (port: number) =>
  new Promise<boolean>((answer) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), answer(true)));
    socket.once("error", () => answer(false));
  });
const processAlive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

beforeAll(async () => {
  app = await launch();
  folder = join(app.home, "servers");
  mkdirSync(folder);
  // Hooks cannot poll with expect; the driver waits instead.
  const settled = (check: () => Promise<boolean>) => app.driver.wait(check, 15_000);
  await settled(async () => (await app.driver.findElements(By.css('button[aria-label="Add project"]'))).length > 0);
  await button("Add project").click();
  await type(await byId("project-title"), "Servers");
  await type(await byId("project-path"), folder);
  await button("Add project", true).click();
  await settled(async () => (await hash()) === "#/p/servers");
}, 60_000);
afterAll(async () => {
  await app?.close();
});

describe("runs on the home screen", { timeout: 90_000 }, () => {
  it('keeps a background server\'s step "running" once its port is up, until Stop ends the run and the server', async () => {
    const port = await freePort();
    // Writes its pid next to it, then serves on the port; gives up on its own after a minute.
    const server =
      `node -e 'require("fs").writeFileSync("server.pid", String(process.pid));` +
      ` setTimeout(() => process.exit(9), 60000).unref();` +
      ` require("http").createServer((q, s) => s.end("up")).listen(${port}, "127.0.0.1")'`;
    await newShellOpener("Dev server", server);
    await (await labelled("Keeps running (dev server)")).click();
    await type(await inDialog('input[aria-label="Wait for port"]'), String(port));
    await button("Create door", true).click();

    await button("Dev server").click();
    await until(panel).toMatchObject({ badge: "live", steps: [{ status: "bg", label: server, note: "running" }] });
    // The log is drawn on the next animation frame, a moment after the steps.
    await until(async () => (await panel()).log).toContain(`\u2713 localhost:${port} is up`);
    expect(await portOpen(port)).toBe(true);
    const pid = Number(readFileSync(join(folder, "server.pid"), "utf8"));
    expect(processAlive(pid)).toBe(true);
    // Still running a while later: a background step holds the run open.
    await new Promise((resume) => setTimeout(resume, 1000));
    expect(await panel()).toMatchObject({ badge: "live", steps: [{ status: "bg", note: "running" }] });

    await app.driver
      .findElement(By.xpath(`//aside[@aria-label="Run output"]//button[normalize-space(.)="Stop"]`))
      .click();
    await until(panel).toMatchObject({ badge: "stopped", steps: [{ note: "skipped" }] });
    await until(async () => (await panel()).log).toContain("\u25A0 stopped");
    await until(() => processAlive(pid)).toBe(false);
    expect(await portOpen(port)).toBe(false);
  });

  it("draws only the end of a long log while following it, and every line once scrolled up", async () => {
    await newShellOpener("Count", "seq 1 400");
    await button("Create door", true).click();
    // From the end straight to the start: the top line is the command.
    // WebKit animates Home, and the first scroll step has the view draw every
    // line while the animation goes on; the draw must neither stop it nor
    // move the lines (the spacer was as tall as the lines it stood for). On a
    // busy machine WebKit may take Home in one step, leaving no animation to
    // draw in, so the door is run again until a step landed between the end
    // and the start.
    let animated = false;
    for (let tries = 0; tries < 5 && !animated; tries++) {
      const following = await runToEnd();
      await clickLog();
      await app.run(
        `const box = document.querySelector("aside[aria-label='Run output'] .log-view");
         const from = box.scrollTop;
         const steps = (window.__logSteps = []);
         box.removeEventListener("scroll", window.__logStep);
         window.__logStep = () => steps.push(box.scrollTop > 0 && box.scrollTop < from);
         box.addEventListener("scroll", window.__logStep);`,
      );
      await app.driver.actions().sendKeys(Key.HOME).perform();
      await until(log).toMatchObject({ rows: 401, top: "$ seq 1 400", height: following.height });
      animated = (await app.run<boolean[]>("return window.__logSteps")).some(Boolean);
      await backToEnd();
    }
    expect(animated, "WebKit animated none of five presses of Home").toBe(true);

    // A page up from the end of a new run keeps the lines it shows in view.
    await runToEnd();
    await clickLog();
    await app.driver.actions().sendKeys(Key.PAGE_UP).perform();
    await until(async () => (await log()).rows).toBe(401);
    await until(async () => Number((await log()).top)).toBeGreaterThan(330);
    expect(Number((await log()).top)).toBeLessThan(400);
  });

  it("selects every line of a log it follows with Control+A, not only those drawn", async () => {
    await backToEnd();
    await runToEnd();
    await clickLog();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
    const selected = () => app.run<string[]>("return getSelection().toString().trim().split('\\n')");
    await until(selected).toEqual(["$ seq 1 400", ...Array.from({ length: 400 }, (_, i) => String(i + 1))]);
  });

  describe("webhooks", () => {
    let receiver: Server;
    let base = "";
    const received: Array<{ url: string; headers: IncomingHttpHeaders; body: Record<string, unknown> }> = [];

    beforeAll(async () => {
      receiver = createServer((request, response) => {
        let body = "";
        request.on("data", (chunk: Buffer) => (body += chunk.toString()));
        request.on("end", () => {
          received.push({ url: request.url ?? "", headers: request.headers, body: JSON.parse(body) });
          response.end("ok");
        });
      });
      await new Promise<void>((ready) => receiver.listen(0, "127.0.0.1", ready));
      const address = receiver.address();
      base = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
    });
    afterAll(() => new Promise<void>((closed) => receiver.close(() => closed())));

    it("posts the start and complete payloads to a loopback receiver when the door is run from its card", async () => {
      await newShellOpener("Deploy", "echo deployed");
      await app.driver.findElement(By.xpath('//*[@role="dialog"]//summary[contains(., "Retries & webhooks")]')).click();
      // WebDriver reckons fields inside an opened <details> hidden and will not click them, so
      // the webhooks are reached with Tab, from the step's command onwards.
      await (await inDialog('input[aria-label="Command"]')).click();
      await tabTo("onStart webhook");
      await app.driver.actions().sendKeys(`${base}/start`).perform();
      await tabTo("onComplete webhook");
      await app.driver.actions().sendKeys(`${base}/complete`).perform();
      await tabTo("Webhook headers (JSON, optional)");
      await app.driver.actions().sendKeys('{"X-Door": "deploy"}').perform();
      await button("Create door", true).click();

      await button("Deploy").click();
      await until(() => received.map((post) => post.url).sort()).toEqual(["/complete", "/start"]);
      const start = received.find((post) => post.url === "/start")!;
      const complete = received.find((post) => post.url === "/complete")!;
      expect(start.headers["content-type"]).toBe("application/json");
      expect(start.headers["x-door"]).toBe("deploy");
      expect(start.body).toMatchObject({
        event: "start",
        text: "\u25B6 Servers / Deploy started",
        door: { title: "Deploy", kind: "launch" },
        project: { id: "servers", title: "Servers" },
        run: { status: "running", attempt: 1, endedAt: null, durationMs: null },
        error: null,
      });
      expect(complete.body).toMatchObject({
        event: "complete",
        text: expect.stringMatching(/^\u2713 Servers \/ Deploy finished in /),
        run: { status: "done", durationMs: expect.any(Number) },
        error: null,
      });
      expect(complete.body.log).toContain("deployed");
      await until(async () => (await panel()).log).toContain("\u2197 complete webhook sent");
      expect((await panel()).log).toContain("\u2197 start webhook sent");
      expect((await panel()).badge).toBe("done");
    });
  });
});
