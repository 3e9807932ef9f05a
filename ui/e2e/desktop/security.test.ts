// The walls around the bridge and the shell services: foreign content gets
// nothing run, and each service keeps to its permitted scope.
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By } from "selenium-webdriver";
import { appProcesses, launch, type Desktop } from "./harness";

let app: Desktop;
let server: Server;
let origin = "";
const posts: Array<{ url: string; headers: IncomingHttpHeaders; body: string }> = [];

// A page that tries every way it has to reach the host, then tells its parent what happened.
const attackPage = (home: string) => `<!doctype html><script>
(async () => {
  const results = {};
  try { results.parentHost = typeof parent.__VEXA_HOST__; } catch (e) { results.parentHost = "blocked"; }
  results.ownHost = typeof window.__VEXA_HOST__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexa;
  const attempt = (message) => channel
    ? channel.postMessage(message).then(() => "answered", (e) => "refused: " + (e.message || e))
    : Promise.resolve("no channel");
  const run = { procId: "evil", script: "touch ${home}/pwned" };
  results.noToken = await attempt(JSON.stringify({ kind: "command", name: "run_process", args: run }));
  results.guessedToken = await attempt(JSON.stringify({ token: "0".repeat(64), kind: "command", name: "run_process", args: run }));
  results.notJson = await attempt({ kind: "command" });
  results.huge = await attempt("x".repeat(20 * 1024 * 1024));
  parent.postMessage({ attack: results }, "*");
})();
</script>`;

// A page that tries to take the app's place in the window and to drop files
// through downloads.
const replacePage = `<!doctype html>
<iframe src="/download/existing.txt"></iframe><iframe src="/download/planted.sh"></iframe>
<script>
  const go = (url, delay) => setTimeout(() => { try { top.location = url; } catch (e) {} }, delay);
  go("vexa://app/missing.png", 200);
  go("vexa://app/index.html", 600);
</script>`;

// A page whose one button, clicked for real, tries one way of taking over the
// window: the click gives it the user gesture WebKit asks of a frame that
// navigates or closes the top window.
const attacks: Record<string, string> = {
  blank: `top.location = "about:blank";`,
  srcdoc: `top.location = "about:srcdoc";`,
  foreign: `top.location = location.origin + "/elsewhere";`,
  own: `top.location = "vexa://app/index.html";`,
  close: `top.close();`,
  nested: `const f = document.createElement("iframe"); f.src = "vexa://app/index.html"; document.body.appendChild(f);`,
};
const clickPage = (attack: string) => `<!doctype html>
<button id="go" style="width:400px;height:200px">go</button>
<script>document.getElementById("go").onclick = () => { ${attacks[attack]} };</script>`;

beforeAll(async () => {
  app = await launch();
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      if (req.method === "POST") {
        posts.push({ url: req.url ?? "", headers: req.headers, body });
        res.statusCode = req.url === "/missing" ? 404 : 200;
        return res.end();
      }
      if (req.url?.startsWith("/download/")) {
        res.setHeader("Content-Type", "application/octet-stream");
        res.setHeader("Content-Disposition", `attachment; filename="${req.url.slice("/download/".length)}"`);
        return res.end("from the network");
      }
      res.setHeader("Content-Type", "text/html");
      const attack = req.url?.match(/^\/click\/(\w+)$/)?.[1];
      if (attack) return res.end(clickPage(attack));
      res.end(req.url === "/replace" ? replacePage : attackPage(app.home));
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
});

afterAll(async () => {
  await app?.close();
  server?.close();
});

describe("foreign content", () => {
  it("a page on 127.0.0.1 in a frame of the app cannot get a command run", async () => {
    const results = await app.run<Record<string, string>>(
      `
      return new Promise((done) => {
        window.addEventListener("message", (e) => { if (e.data && e.data.attack) done(e.data.attack); });
        const frame = document.createElement("iframe");
        frame.src = arguments[0] + "/attack";
        document.body.appendChild(frame);
      });`,
      origin,
    );
    expect(results.parentHost).toBe("blocked");
    expect(results.ownHost).toBe("undefined");
    // The message handler lives in a script world of the app's own: a frame
    // has nothing to post to, not even a message far past any command's size.
    for (const key of ["noToken", "guessedToken", "notJson", "huge"]) expect(results[key]).toBe("no channel");
    expect(existsSync(join(app.home, "pwned"))).toBe(false);
  });

  it("leaves the page's own scripts no channel but the host object, which refuses a huge message before posting it", async () => {
    const [channel, huge] = await app.run<[string, string]>(`
      const channel = typeof window.webkit;
      const contents = "x".repeat(20 * 1024 * 1024);
      const huge = await window.__VEXA_HOST__.invoke("write_text_file", { path: "~/huge.txt", contents })
        .then(() => "written", (e) => e);
      return [channel, huge];`);
    expect(channel).toBe("undefined");
    expect(huge).toBe("Refused: the message is larger than 16 MiB");
    expect(existsSync(join(app.home, "huge.txt"))).toBe(false);
  });

  it("a frame can neither download files nor replace or reload the app's document", async () => {
    writeFileSync(join(app.home, "existing.txt"), "mine");
    await app.run(
      `
      window.__sameDocument = true;
      const frame = document.createElement("iframe");
      frame.src = arguments[0] + "/replace";
      document.body.appendChild(frame);
      return null;`,
      origin,
    );
    await new Promise((r) => setTimeout(r, 2000));
    expect(await app.run("return [location.href, window.__sameDocument, typeof window.__VEXA_HOST__]")).toEqual([
      "vexa://app/index.html",
      true,
      "object",
    ]);
    expect(readFileSync(join(app.home, "existing.txt"), "utf8")).toBe("mine");
    expect(existsSync(join(app.home, "planted.sh"))).toBe(false);
    expect(existsSync(join(app.home, "Downloads"))).toBe(false);
  });

  it("the top-level document cannot be navigated away from the app", async () => {
    await app.run("location.href = arguments[0] + '/top'; return null;", origin);
    await new Promise((r) => setTimeout(r, 1000));
    const [href, host] = await app.run<[string, string]>("return [location.href, typeof window.__VEXA_HOST__]");
    expect(href).toBe("vexa://app/index.html");
    expect(host).toBe("object");
  });
});

describe("a frame, after a real click inside it", () => {
  it.each([
    { label: "about:blank at the top", attack: "blank" },
    { label: "about:srcdoc at the top", attack: "srcdoc" },
    { label: "a foreign page at the top", attack: "foreign" },
    { label: "the app's own document at the top again", attack: "own" },
    { label: "top.close()", attack: "close" },
    { label: "the app's document in a frame of its own", attack: "nested" },
  ])("cannot take the window with $label", async ({ attack }) => {
    const target = await launch();
    try {
      await target.run(
        `
        window.__sameDocument = true;
        const frame = document.createElement("iframe");
        frame.id = "attack";
        frame.style = "position:fixed;top:0;left:0;width:600px;height:400px;z-index:2147483647";
        frame.src = arguments[0];
        return new Promise((done) => { frame.onload = () => done(null); document.body.appendChild(frame); });`,
        `${origin}/click/${attack}`,
      );
      await target.driver.switchTo().frame(await target.driver.findElement(By.id("attack")));
      await target.driver.findElement(By.id("go")).click();
      await target.driver.switchTo().defaultContent();
      await new Promise((r) => setTimeout(r, 1500));
      const state = await target.run<[string, boolean, string, string]>(`
        let nested = "none";
        try {
          const inner = document.getElementById("attack").contentWindow.frames[0];
          if (inner) nested = inner.location.href;
        } catch {
          nested = "another origin";
        }
        return [location.href, window.__sameDocument === true, typeof window.__VEXA_HOST__, nested];`);
      expect(state.slice(0, 3)).toEqual(["vexa://app/index.html", true, "object"]);
      expect(state[3]).not.toMatch(/^vexa:/);
      expect(appProcesses(target.home)).toHaveLength(1);
    } finally {
      await target.close();
    }
  });

  it("finds no name in the window that holds the launch token", async () => {
    const names = await app.run<string[]>(
      "return Object.getOwnPropertyNames(window).filter((name) => /[0-9a-f]{16}/.test(name))",
    );
    expect(names).toEqual([]);
  });
});

describe("shell services", () => {
  const CALL = `
    const [name, ...args] = arguments;
    return window.__VEXA_HOST__[name](...args).then((v) => ["ok", v], (e) => ["refused", e]);`;

  it.each([
    { name: "openPath", arg: "~/../../etc", text: "only paths inside the home folder" },
    { name: "openPath", arg: "~/escape/passwd", text: "only paths inside the home folder" },
    { name: "openUrl", arg: "file:///etc/passwd", text: "only mailto, tel, http and https" },
    { name: "openUrl", arg: "javascript:alert(1)", text: "only mailto, tel, http and https" },
    { name: "openUrl", arg: "vscode://file/etc", text: "only mailto, tel, http and https" },
  ])("$name refuses $arg", async ({ name, arg, text }) => {
    mkdirSync(join(app.home, "escape"), { recursive: true });
    if (!existsSync(join(app.home, "escape/passwd"))) symlinkSync("/etc/passwd", join(app.home, "escape/passwd"));
    const [outcome, message] = await app.run<[string, string]>(CALL, name, arg);
    expect(outcome).toBe("refused");
    expect(message).toContain(text);
  });

  it("answers the home folder", async () => {
    expect(await app.run(CALL, "homeDir")).toEqual(["ok", app.home]);
  });

  it("posts JSON from the host side, with the door's headers, and fails on a non-2xx status", async () => {
    posts.length = 0;
    const body = JSON.stringify({ event: "complete" });
    const ok = await app.run(CALL, "httpPost", `${origin}/hook`, { "X-Door": "d1" }, body);
    const replaced = await app.run(CALL, "httpPost", `${origin}/hook`, { "Content-Type": "text/plain" }, body);
    const missing = await app.run(CALL, "httpPost", `${origin}/missing`, {}, body);
    const refused = await app.run<[string, string]>(CALL, "httpPost", "file:///etc/passwd", {}, body);
    expect([ok, replaced, missing]).toEqual([
      ["ok", null],
      ["ok", null],
      ["refused", "HTTP 404"],
    ]);
    expect(refused[0]).toBe("refused");
    expect(posts.map((p) => [p.url, p.headers["content-type"], p.headers["x-door"], p.body])).toEqual([
      ["/hook", "application/json", "d1", body],
      ["/hook", "text/plain", undefined, body],
      ["/missing", "application/json", undefined, body],
    ]);
  });

  it("opens a folder inside the home folder with the system's handler", async () => {
    // A handler of our own stands in for the file manager: it records what it was asked to open.
    const apps = join(app.home, ".local/share/applications");
    mkdirSync(apps, { recursive: true });
    mkdirSync(join(app.home, ".config"), { recursive: true });
    mkdirSync(join(app.home, "Projects"), { recursive: true });
    writeFileSync(
      join(apps, "recorder.desktop"),
      `[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'echo "$1" >> ${app.home}/opened' sh %u\nMimeType=inode/directory;\n`,
    );
    writeFileSync(
      join(app.home, ".config/mimeapps.list"),
      "[Default Applications]\ninode/directory=recorder.desktop\n",
    );
    expect(await app.run(CALL, "openPath", "~/Projects")).toEqual(["ok", null]);
    await expect.poll(() => existsSync(join(app.home, "opened")), { timeout: 10_000 }).toBe(true);
  });
});
