import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";

type ScriptFiles = typeof import("./scriptFiles");

const SCRIPTS = `${APP_DATA}/scripts`;
const FLOW = '// exported from VEXA/flow\nconst WORKFLOW = {};\nconst DEFAULT_URL = "https://x.supabase.co";\n';

let host: FakeHost;

async function load(files: Record<string, string> = {}): Promise<ScriptFiles> {
  vi.resetModules();
  host = createFakeHost();
  for (const [path, text] of Object.entries(files)) host.files.set(path, text);
  window.__VEXA_HOST__ = host.bridge;
  return import("./scriptFiles");
}

const commands = () => vi.mocked(host.bridge.invoke).mock.calls.map(([command]) => command);

afterEach(() => {
  delete window.__VEXA_HOST__;
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("scriptFileName", () => {
  it.each([
    { title: "Reset DB + seed", expected: "reset-db-seed.mjs" },
    { title: "Déploiement", expected: "deploiement.mjs" },
    { title: "!!!", expected: "script.mjs" },
    { title: "", expected: "script.mjs" },
  ])("$title gives $expected", async ({ title, expected }) => {
    const { scriptFileName } = await load();
    expect(scriptFileName(title)).toBe(expected);
  });
});

describe("isFlowExport", () => {
  it.each([
    { label: "both markers after line breaks", text: FLOW, expected: true },
    { label: "CRLF line breaks", text: FLOW.replaceAll("\n", "\r\n"), expected: true },
    { label: "markers in the other order", text: "x\nconst DEFAULT_URL = 1\nconst WORKFLOW = 2", expected: true },
    {
      label: "WORKFLOW on the first line only",
      text: 'const WORKFLOW = {};\nconst DEFAULT_URL = "u";\n',
      expected: false,
    },
    {
      label: "WORKFLOW on the first line and again later",
      text: "const WORKFLOW = {};\nconst DEFAULT_URL = 1;\nconst WORKFLOW = 2;",
      expected: true,
    },
    {
      label: "DEFAULT_URL on the first line only",
      text: "const DEFAULT_URL = 1;\nconst WORKFLOW = 2;",
      expected: false,
    },
    { label: "only WORKFLOW", text: "\nconst WORKFLOW = {};\n", expected: false },
    { label: "indented markers", text: "x\n  const WORKFLOW = 1\n  const DEFAULT_URL = 2", expected: false },
    { label: "markers without spaces", text: "x\nconst WORKFLOW=1\nconst DEFAULT_URL=2", expected: false },
    { label: "markers inside a line", text: "x; const WORKFLOW = 1; const DEFAULT_URL = 2", expected: false },
    { label: "empty text", text: "", expected: false },
  ])("$label: $expected", async ({ text, expected }) => {
    const { isFlowExport } = await load();
    expect(isFlowExport(text)).toBe(expected);
  });
});

describe("storeFlowFile", () => {
  it.each([
    { label: "a plain name", name: "Sync orders.mjs", file: "Sync orders.mjs" },
    { label: "an upper-case .MJS", name: "orders.MJS", file: "orders.mjs" },
    { label: "a .js name", name: "orders.Js", file: "orders.mjs" },
    { label: "no extension", name: "orders", file: "orders.mjs" },
    { label: "only one final extension removed", name: "a.mjs.mjs", file: "a.mjs.mjs" },
    { label: "an empty name", name: "", file: "workflow.mjs" },
    { label: "only an extension", name: ".mjs", file: "workflow.mjs" },
    // Names from the flow builder's page never leave the folder.
    { label: "parent segments", name: "../../../.bashrc", file: ".bashrc.mjs" },
    { label: "backslash parent segments", name: "..\\..\\evil.mjs", file: "evil.mjs" },
    { label: "an absolute path", name: "/etc/cron.d/job", file: "job.mjs" },
    { label: "a trailing separator", name: "../", file: "workflow.mjs" },
    { label: "a bare ..", name: "..", file: "workflow.mjs" },
    { label: "a bare .", name: ".", file: "workflow.mjs" },
    { label: "a path ending in ..", name: "a/b/..", file: "workflow.mjs" },
  ])("stores $label in the project's folder as $file", async ({ name, file }) => {
    const { storeFlowFile } = await load();
    const path = await storeFlowFile("shop", name, FLOW);
    expect(path).toBe(`${SCRIPTS}/shop/${file}`);
    expect([...host.files]).toEqual([[path, FLOW]]);
  });

  it("never overwrites: with workflow.mjs and workflow-2.mjs taken it writes workflow-3.mjs", async () => {
    const taken = { [`${SCRIPTS}/shop/workflow.mjs`]: "one", [`${SCRIPTS}/shop/workflow-2.mjs`]: "two" };
    const { storeFlowFile } = await load(taken);
    expect(await storeFlowFile("shop", "workflow.mjs", FLOW)).toBe(`${SCRIPTS}/shop/workflow-3.mjs`);
    expect(Object.fromEntries(host.files)).toEqual({ ...taken, [`${SCRIPTS}/shop/workflow-3.mjs`]: FLOW });
    expect(commands()).toEqual([
      "scripts_dir",
      "read_text_file",
      "read_text_file",
      "read_text_file",
      "write_text_file",
    ]);
  });

  it("gives two saves of the same name at once two files", async () => {
    const { storeFlowFile } = await load();
    const paths = await Promise.all([
      storeFlowFile("shop", "flow.mjs", "A\n"),
      storeFlowFile("shop", "flow.mjs", "B\n"),
    ]);
    expect(paths).toEqual([`${SCRIPTS}/shop/flow.mjs`, `${SCRIPTS}/shop/flow-2.mjs`]);
    expect(paths.map((path) => host.files.get(path))).toEqual(["A\n", "B\n"]);
  });

  it("joins a folder that ends in a separator without doubling it", async () => {
    const { storeFlowFile } = await load();
    expect(await storeFlowFile("", "f.mjs", FLOW)).toBe(`${SCRIPTS}/f.mjs`);
  });

  it.each(["scripts_dir", "read_text_file", "write_text_file"])(
    "passes on the host's message when %s fails",
    async (command) => {
      const { storeFlowFile } = await load();
      host.failures.set(command, `Could not do ${command}: Permission denied`);
      await expect(storeFlowFile("shop", "f.mjs", FLOW)).rejects.toThrow(
        new Error(`Could not do ${command}: Permission denied`),
      );
    },
  );
});

describe("importFlowFile", () => {
  it("copies an export into the project's folder under its own name and leaves the original", async () => {
    const { importFlowFile } = await load({ "/home/me/Downloads/Sync Orders.mjs": FLOW });
    expect(await importFlowFile("shop", "~/Downloads/Sync Orders.mjs")).toBe(`${SCRIPTS}/shop/Sync Orders.mjs`);
    expect(Object.fromEntries(host.files)).toEqual({
      "/home/me/Downloads/Sync Orders.mjs": FLOW,
      [`${SCRIPTS}/shop/Sync Orders.mjs`]: FLOW,
    });
  });

  it("numbers the copy when the name is taken", async () => {
    const { importFlowFile } = await load({ "/tmp/flow.mjs": FLOW, [`${SCRIPTS}/shop/flow.mjs`]: "older" });
    expect(await importFlowFile("shop", "/tmp/flow.mjs")).toBe(`${SCRIPTS}/shop/flow-2.mjs`);
    expect(host.files.get(`${SCRIPTS}/shop/flow.mjs`)).toBe("older");
  });

  it.each([
    { label: "a missing file", files: {} as Record<string, string>, message: "~/gone.mjs doesn't exist" },
    {
      label: "a file that is no export",
      files: { "/home/me/gone.mjs": "console.log(1);\n" },
      message: "That file isn't a VEXA/flow export.",
    },
    {
      label: "an export marker on the first line",
      files: { "/home/me/gone.mjs": "const WORKFLOW = {};\nconst DEFAULT_URL = 1;\n" },
      message: "That file isn't a VEXA/flow export.",
    },
  ])("refuses $label and writes nothing", async ({ files, message }) => {
    const { importFlowFile } = await load(files);
    await expect(importFlowFile("shop", "~/gone.mjs")).rejects.toThrow(new Error(message));
    expect(commands()).toEqual(["read_text_file"]);
  });

  it("passes on the host's message when the file cannot be read", async () => {
    const { importFlowFile } = await load();
    host.failures.set("read_text_file", "Could not read /x: Is a directory");
    await expect(importFlowFile("shop", "/x")).rejects.toThrow(new Error("Could not read /x: Is a directory"));
  });
});

describe("flow builder address", () => {
  const KEY = "vexa-home:flow-builder-url";

  it("is the https default, ending in /, until the user sets another", async () => {
    const { flowBuilderAddress, DEFAULT_FLOW_BUILDER_ADDRESS } = await load();
    expect(DEFAULT_FLOW_BUILDER_ADDRESS).toMatch(/^https:\/\/.+\/$/);
    expect(flowBuilderAddress()).toBe(DEFAULT_FLOW_BUILDER_ADDRESS);
    localStorage.setItem(KEY, "");
    expect(flowBuilderAddress()).toBe(DEFAULT_FLOW_BUILDER_ADDRESS);
  });

  it("stores another address and removes the key for the default, an empty address or none", async () => {
    const { flowBuilderAddress, setFlowBuilderAddress, DEFAULT_FLOW_BUILDER_ADDRESS } = await load();
    for (const reset of [DEFAULT_FLOW_BUILDER_ADDRESS, "", null, undefined]) {
      setFlowBuilderAddress("http://127.0.0.1:5173/");
      expect(localStorage.getItem(KEY)).toBe("http://127.0.0.1:5173/");
      expect(flowBuilderAddress()).toBe("http://127.0.0.1:5173/");
      setFlowBuilderAddress(reset);
      expect(localStorage.getItem(KEY)).toBeNull();
      expect(flowBuilderAddress()).toBe(DEFAULT_FLOW_BUILDER_ADDRESS);
    }
  });

  it("falls back to the default when storage cannot be read, and ignores failed writes", async () => {
    const { flowBuilderAddress, setFlowBuilderAddress, DEFAULT_FLOW_BUILDER_ADDRESS } = await load();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(flowBuilderAddress()).toBe(DEFAULT_FLOW_BUILDER_ADDRESS);
    expect(() => setFlowBuilderAddress("https://other.example/")).not.toThrow();
  });
});

describe("builderFrameAddress", () => {
  it.each([
    { address: "https://flow.example/", expected: "https://flow.example/?embed=vexa" },
    { address: "http://127.0.0.1:5173", expected: "http://127.0.0.1:5173/?embed=vexa" },
    { address: "https://flow.example/app?x=1", expected: "https://flow.example/app?x=1&embed=vexa" },
    { address: "https://flow.example/?embed=1&x=2&embed=3", expected: "https://flow.example/?embed=vexa&x=2" },
    { address: "https://flow.example/#/editor", expected: "https://flow.example/?embed=vexa#/editor" },
    { address: "HTTPS://Flow.Example:443/a/../b", expected: "https://flow.example/b?embed=vexa" },
  ])("$address gives $expected", async ({ address, expected }) => {
    const { builderFrameAddress } = await load();
    expect(builderFrameAddress(address)).toBe(expected);
    expect(new URL(builderFrameAddress(address)).searchParams.getAll("embed")).toEqual(["vexa"]);
  });

  it("uses the user's address by default", async () => {
    const { builderFrameAddress, setFlowBuilderAddress, DEFAULT_FLOW_BUILDER_ADDRESS } = await load();
    expect(builderFrameAddress()).toBe(`${DEFAULT_FLOW_BUILDER_ADDRESS}?embed=vexa`);
    setFlowBuilderAddress("http://127.0.0.1:8080/builder");
    expect(builderFrameAddress()).toBe("http://127.0.0.1:8080/builder?embed=vexa");
  });

  it.each(["flow.example", "/relative/path", "", "javascript:alert(1)", "data:text/html,x", "file:///etc/passwd"])(
    "fails on %j, which is no http or https address",
    async (address) => {
      const { builderFrameAddress } = await load();
      expect(() => builderFrameAddress(address)).toThrow();
    },
  );
});

describe("flowRunnerScript", () => {
  const root = mkdtempSync(join(tmpdir(), "vexa-flow-runner-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("is six lines without a trailing newline that install an exact client version", async () => {
    const { flowRunnerScript } = await load();
    const lines = flowRunnerScript.split("\n");
    expect(lines).toHaveLength(6);
    expect(flowRunnerScript.endsWith("\n")).toBe(false);
    expect(lines[1]).toBe('if [ ! -f "$DOOR_DEPS/node_modules/@supabase/supabase-js/package.json" ]; then');
    expect(lines[3]).toMatch(
      /^ {2}npm install --prefix "\$DOOR_DEPS" --no-audit --no-fund --silent @supabase\/supabase-js@\d+\.\d+\.\d+ >&2 \|\| exit 1$/,
    );
  });

  // Runs the script with /bin/sh against stand-ins for bun, npm and node on PATH.
  function runFlow(script: string, tools: { bun?: boolean; npm?: "ok" | "fail"; installed?: boolean }) {
    const dir = mkdtempSync(join(root, "case-"));
    const bin = join(dir, "bin");
    const deps = join(dir, "deps");
    mkdirSync(bin);
    const tool = (name: string, body: string) => {
      writeFileSync(join(bin, name), `#!/bin/sh\n${body}\n`);
      chmodSync(join(bin, name), 0o755);
    };
    tool("node", 'echo "node $*"');
    if (tools.bun) tool("bun", 'echo "bun $*"');
    const pkg = `${deps}/node_modules/@supabase/supabase-js`;
    if (tools.npm === "ok") tool("npm", `echo "npm $*"; /bin/mkdir -p "${pkg}" && echo {} > "${pkg}/package.json"`);
    if (tools.npm === "fail") tool("npm", 'echo "npm: network down"; exit 7');
    if (tools.installed) {
      mkdirSync(pkg, { recursive: true });
      writeFileSync(`${pkg}/package.json`, "{}");
    }
    const file = join(dir, "my flow.mjs");
    const run = spawnSync("/bin/sh", ["-c", script], {
      encoding: "utf8",
      env: { PATH: bin, DOOR_FILE: file, DOOR_DEPS: deps },
    });
    return { ...run, file, deps, installed: existsSync(`${pkg}/package.json`) };
  }

  it("runs the flow with bun when the shell finds it, installing nothing", async () => {
    const { flowRunnerScript } = await load();
    const run = runFlow(flowRunnerScript, { bun: true, npm: "fail" });
    expect([run.status, run.stdout, run.stderr]).toEqual([0, `bun ${run.file}\n`, ""]);
  });

  it("otherwise installs the client once, announcing it on standard error, then runs node", async () => {
    const { flowRunnerScript } = await load();
    const run = runFlow(flowRunnerScript, { npm: "ok" });
    expect(run.status).toBe(0);
    expect(run.stdout).toBe(`node ${run.file}\n`);
    const [notice, install, ...rest] = run.stderr.split("\n");
    expect(notice).toBe("… installing @supabase/supabase-js for flows (first run only)");
    expect(install).toMatch(/ @supabase\/supabase-js@\d+\.\d+\.\d+$/);
    expect(install!.startsWith(`npm install --prefix ${run.deps} --no-audit --no-fund --silent @supabase/`)).toBe(true);
    expect(rest).toEqual([""]);
    expect(run.installed).toBe(true);
  });

  it("skips the install when the client is there", async () => {
    const { flowRunnerScript } = await load();
    const run = runFlow(flowRunnerScript, { installed: true, npm: "fail" });
    expect([run.status, run.stdout, run.stderr]).toEqual([0, `node ${run.file}\n`, ""]);
  });

  it("ends with status 1 and runs nothing when the install fails", async () => {
    const { flowRunnerScript } = await load();
    const run = runFlow(flowRunnerScript, { npm: "fail" });
    expect(run.status).toBe(1);
    expect(run.stdout).toBe("");
    expect(run.stderr).toContain("npm: network down");
  });
});
