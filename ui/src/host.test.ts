import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "./host";

type Host = typeof import("./host");

// A strict fake of the injected bridge: any call it was not told about fails the test.
function fakeBridge(overrides: Partial<HostBridge> = {}): HostBridge {
  const unexpected = (name: string) => () => {
    throw new Error(`unexpected host call: ${name}`);
  };
  return {
    platform: "linux",
    titleBarInset: 16,
    invoke: vi.fn(unexpected("invoke")),
    listen: vi.fn(unexpected("listen")),
    pickPath: vi.fn(unexpected("pickPath")),
    homeDir: vi.fn(unexpected("homeDir")),
    openUrl: vi.fn(unexpected("openUrl")),
    openPath: vi.fn(unexpected("openPath")),
    httpPost: vi.fn(unexpected("httpPost")),
    waitForUrl: vi.fn(unexpected("waitForUrl")),
    notify: vi.fn(unexpected("notify")),
    copyRunLog: vi.fn(unexpected("copyRunLog")),
    saveRunLog: vi.fn(unexpected("saveRunLog")),
    copyText: vi.fn(unexpected("copyText")),
    saveText: vi.fn(unexpected("saveText")),
    ...overrides,
  };
}

async function load(bridge?: HostBridge): Promise<Host> {
  vi.resetModules();
  if (bridge) window.__VEXA_HOST__ = bridge;
  else delete window.__VEXA_HOST__;
  return import("./host");
}

afterEach(() => {
  delete window.__VEXA_HOST__;
  vi.restoreAllMocks();
});

describe("hasScheme", async () => {
  const { hasScheme } = await load();
  it.each([
    { target: "https://example.com", expected: true },
    { target: "MAILTO:me@example.com", expected: true },
    { target: "x-my+app.v2:open", expected: true },
    { target: "tel:123", expected: true },
    { target: "1http://x", expected: false },
    { target: ":nothing", expected: false },
    { target: "/Users/me/project", expected: false },
    { target: "~/project", expected: false },
    { target: "project", expected: false },
  ])("$target gives $expected", ({ target, expected }) => {
    expect(hasScheme(target)).toBe(expected);
  });
});

describe("in a plain browser", () => {
  it("refuses host-only features with the feature's name", async () => {
    const host = await load();
    expect(host.isDesktop).toBe(false);
    expect(() => host.requireDesktop("Running scripts")).toThrow("Running scripts only works in the desktop app");
    await expect(host.openTarget("~/notes.txt")).rejects.toThrow("Opening local files only works in the desktop app");
    await expect(host.invoke("data_file")).rejects.toThrow("only works in the desktop app");
  });

  it("keeps paths as they are and opens URLs in a new window without opener", async () => {
    const host = await load();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await host.expandTilde("~/x")).toBe("~/x");
    await host.openTarget("https://example.com/a");
    expect(open).toHaveBeenCalledWith("https://example.com/a", "_blank", "noopener");
  });
});

describe("in the desktop app", () => {
  it.each([
    { home: "/home/me", path: "~/code/app", expected: "/home/me/code/app" },
    { home: "/home/me/", path: "~/code", expected: "/home/me/code" },
    { home: "/home/me", path: "~", expected: "~" },
    { home: "/home/me", path: "~other/x", expected: "~other/x" },
    { home: "/home/me", path: "/tmp/~/x", expected: "/tmp/~/x" },
  ])("expandTilde($path) with home $home gives $expected", async ({ home, path, expected }) => {
    const host = await load(fakeBridge({ homeDir: vi.fn(async () => home) }));
    expect(await host.expandTilde(path)).toBe(expected);
  });

  it("asks for the home folder once, and again after a failed lookup", async () => {
    const homeDir = vi.fn().mockRejectedValueOnce("No home folder").mockResolvedValue("/home/me");
    const host = await load(fakeBridge({ homeDir }));
    await expect(host.expandTilde("~/a")).rejects.toThrow("No home folder");
    expect(await host.expandTilde("~/a")).toBe("/home/me/a");
    expect(await host.expandTilde("~/b")).toBe("/home/me/b");
    expect(homeDir).toHaveBeenCalledTimes(2);
  });

  it("opens URLs with the system opener and local paths after expanding them", async () => {
    const openUrl = vi.fn(async () => null);
    const openPath = vi.fn(async () => null);
    const host = await load(fakeBridge({ homeDir: vi.fn(async () => "/home/me"), openUrl, openPath }));
    await host.openTarget("mailto:me@example.com");
    await host.openTarget("~/Documents");
    expect(openUrl).toHaveBeenCalledWith("mailto:me@example.com");
    expect(openPath).toHaveBeenCalledWith("/home/me/Documents");
  });

  it("passes commands through and turns a host rejection into an error with its text", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === "read_text_file") throw "Could not read /x: Permission denied";
      return "/data/doors.json";
    });
    const host = await load(fakeBridge({ invoke }));
    expect(await host.invoke("data_file")).toBe("/data/doors.json");
    expect(invoke).toHaveBeenCalledWith("data_file", {});
    await expect(host.invoke("read_text_file", { path: "/x" })).rejects.toThrow(
      new Error("Could not read /x: Permission denied"),
    );
  });

  it("hands each event payload to the listener", async () => {
    let deliver: (payload: unknown) => void = () => undefined;
    const listen = vi.fn(async (_event: string, handler: (payload: unknown) => void) => {
      deliver = handler;
      return () => undefined;
    });
    const host = await load(fakeBridge({ listen }));
    const lines: string[] = [];
    await host.listen("door://log", (event) => lines.push(event.line));
    deliver({ procId: "p", stream: "stdout", line: "hello" });
    expect(lines).toEqual(["hello"]);
  });

  it.each([
    { label: "a path", chosen: "/home/me/code", expected: "/home/me/code" },
    { label: "nothing", chosen: null, expected: null },
    { label: "a list", chosen: ["two", "paths"], expected: null },
  ])("gives the picked path, or null when the pick gives $label", async ({ chosen, expected }) => {
    const pickPath = vi.fn(async () => chosen);
    const host = await load(fakeBridge({ pickPath }));
    expect(await host.pickPath({ directory: true, title: "Pick" })).toBe(expected);
    expect(pickPath).toHaveBeenCalledWith({ directory: true, title: "Pick", multiple: false });
  });

  it("takes the platform and the title-bar inset the host reports", async () => {
    const host = await load(fakeBridge({ platform: "macos", titleBarInset: 28 }));
    expect([host.platform, host.titleBarInset]).toEqual(["macos", 28]);
  });
});
