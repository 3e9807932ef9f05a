import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";
import { formatEnvText, parseEnvText } from "./env";

vi.mock("../state/toasts", () => ({ showToast: vi.fn(), reportError: vi.fn(), dismissToast: vi.fn() }));

const ENV_FILE = `${APP_DATA}/project-env.json`;

describe("parseEnvText", () => {
  it.each([
    { line: "export A=1", expected: { A: "1" } },
    { line: "# a comment", expected: {} },
    { line: "   ", expected: {} },
    { line: "B = 'two words'", expected: { B: "two words" } },
    { line: 'C=""', expected: { C: "" } },
    { line: "D=\"mixed'", expected: { D: "\"mixed'" } },
    { line: "1X=3", expected: {} },
    { line: "=4", expected: {} },
    { line: "E", expected: {} },
    { line: "F=a=b", expected: { F: "a=b" } },
    { line: "G=1\r", expected: { G: "1" } },
    { line: "X=/tmp/", expected: { X: "/tmp/" } },
    { line: "MY-VAR=1", expected: {} },
    { line: "__proto__=x", expected: { ["__proto__"]: "x" } },
  ])("$line", ({ line, expected }) => {
    const vars = parseEnvText(line);
    expect(Object.entries(vars)).toEqual(Object.entries(expected));
  });

  it("keeps each name at its first place with its last value, and formats without quotes or comments", () => {
    const vars = parseEnvText("# keys\nA=1\r\nB='x y'\nA=3\n");
    expect(Object.entries(vars)).toEqual([
      ["A", "3"],
      ["B", "x y"],
    ]);
    expect(formatEnvText(vars)).toBe("A=3\nB=x y");
  });
});

describe("the environment store", () => {
  let host: FakeHost;
  async function loadEnv(setup: (host: FakeHost) => void = () => {}) {
    vi.resetModules();
    host = createFakeHost();
    setup(host);
    window.__VEXA_HOST__ = host.bridge;
    const { createEnvStore } = await import("./env");
    const { reportError } = await import("../state/toasts");
    return { env: createEnvStore(true), createEnvStore, reportError: vi.mocked(reportError) };
  }
  afterEach(() => {
    delete window.__VEXA_HOST__;
    localStorage.clear();
    vi.clearAllMocks();
  });

  it("loads the file, replaces or removes one project's entry, and writes the whole map", async () => {
    const { env } = await loadEnv((h) =>
      h.files.set(ENV_FILE, JSON.stringify({ a: { KEY: "1", OLD: "x" }, b: { B: "2" } })),
    );
    await env.loadProjectEnv();
    expect(env.projectEnv("a")).toEqual({ KEY: "1", OLD: "x" });
    expect(env.projectEnv("none")).toEqual({});
    expect(env.projectEnv(null)).toEqual({});
    await env.setProjectEnv("a", { KEY: "2" });
    await env.setProjectEnv("b", {});
    expect(host.files.get(ENV_FILE)).toBe('{\n  "a": {\n    "KEY": "2"\n  }\n}\n');
  });

  it("never replaces a file it could not read with a partial map", async () => {
    const broken = '{"other": {"SECRET": "keep"}';
    const { env, reportError } = await loadEnv((h) => h.files.set(ENV_FILE, broken));
    await env.loadProjectEnv();
    expect(reportError).toHaveBeenCalledTimes(1);
    expect(env.unavailableReason()).toBe((reportError.mock.calls[0]![0] as Error).message);
    await expect(env.setProjectEnv("mine", { A: "1" })).rejects.toThrow(`not saved until ${ENV_FILE} can be read`);
    expect(host.files.get(ENV_FILE)).toBe(broken);
    expect(env.projectEnv("mine")).toEqual({ A: "1" });

    host.files.set(ENV_FILE, '{"other": {"SECRET": "keep"}}');
    await env.setProjectEnv("mine", { A: "2" });
    expect(JSON.parse(host.files.get(ENV_FILE)!)).toEqual({ other: { SECRET: "keep" }, mine: { A: "2" } });
    expect(env.unavailableReason()).toBeNull();
  });

  it("runs saves one at a time: two made at once after a failed load both land", async () => {
    const { env } = await loadEnv((h) => h.files.set(ENV_FILE, '{"other": {"SECRET": "keep"}'));
    await env.loadProjectEnv();
    host.files.set(ENV_FILE, '{"other": {"SECRET": "keep"}}');
    await Promise.all([env.setProjectEnv("p1", { A: "1" }), env.setProjectEnv("p2", { B: "2" })]);
    const all = { other: { SECRET: "keep" }, p1: { A: "1" }, p2: { B: "2" } };
    expect(JSON.parse(host.files.get(ENV_FILE)!)).toEqual(all);
    expect(env.getState()).toEqual(all);
  });

  it("saves again once an unreadable file is gone", async () => {
    const { env } = await loadEnv((h) => {
      h.files.set(ENV_FILE, "\uFFFD");
      h.unreadable.set(ENV_FILE, "stream did not contain valid UTF-8");
    });
    await env.loadProjectEnv();
    host.unreadable.clear();
    host.files.delete(ENV_FILE);
    await env.setProjectEnv("mine", { A: "1" });
    expect(JSON.parse(host.files.get(ENV_FILE)!)).toEqual({ mine: { A: "1" } });
  });

  it.each(['{"a":"x"}', '{"a":{"K":1}}'])(
    "refuses a file of the wrong shape, %s, and leaves it alone",
    async (text) => {
      const { env, reportError } = await loadEnv((h) => h.files.set(ENV_FILE, text));
      await env.loadProjectEnv();
      expect(reportError).toHaveBeenCalledTimes(1);
      expect(env.getState()).toEqual({});
      await expect(env.setProjectEnv("mine", { A: "1" })).rejects.toThrow();
      expect(host.files.get(ENV_FILE)).toBe(text);
    },
  );

  it("keeps the environments in local storage in a plain browser", async () => {
    const { createEnvStore } = await loadEnv();
    const env = createEnvStore(false);
    await env.setProjectEnv("shop", { KEY: "1" });
    const again = createEnvStore(false);
    await again.loadProjectEnv();
    expect(again.projectEnv("shop")).toEqual({ KEY: "1" });
    expect(host.bridge.invoke).not.toHaveBeenCalled();
  });

  it("starts empty when the file is missing or empty", async () => {
    const { env, reportError } = await loadEnv((h) => h.files.set(ENV_FILE, ""));
    await env.loadProjectEnv();
    expect(env.getState()).toEqual({});
    expect(reportError).not.toHaveBeenCalled();
  });
});
