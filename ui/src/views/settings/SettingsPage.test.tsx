import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 30_000 });

const KEY = "vexa-home:flow-builder-url";
let host: FakeHost;

async function open({ desktop = true, loaded = true, platform = "linux" } = {}) {
  vi.resetModules();
  host = createFakeHost({ platform });
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  else delete window.__VEXA_HOST__;
  const [{ SettingsPage }, { doorStore }, toasts] = await Promise.all([
    import("./SettingsPage"),
    import("../../doors/store"),
    import("../../state/toasts"),
  ]);
  if (desktop && loaded) await doorStore.loadDataFile();
  render(<SettingsPage />);
  const shown = () => toasts.toasts.getState().map(({ text, kind }) => ({ text, kind }));
  return { user: userEvent.setup(), shown };
}

const pathBox = () => screen.getByLabelText("Data file");
const field = () => screen.getByRole("textbox", { name: "Flow builder address" });

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VEXA_HOST__;
});

it("shows the numbered sections", async () => {
  await open();
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("How doors work");
  expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
    "01 · Doors",
    "02 · Where your data lives",
    "03 · Scripts & shell steps",
    "04 · Flows",
    "05 · Keyboard",
    "06 · In code",
    "07 · Notifications",
    "08 · Run history",
    "09 · Command line and agents",
  ]);
  expect(screen.getByRole("region", { name: "05 · Keyboard" }).textContent).toBe(
    "05 · KeyboardCtrl K open any door · Ctrl N new door · Ctrl 1–9 run the project's automations · Esc close or go back.",
  );
});

describe("data file", () => {
  it("shows the path and opens its folder with the desktop's file manager", async () => {
    const { user } = await open();
    expect(pathBox().textContent).toBe(`${APP_DATA}/doors.json`);
    await user.click(screen.getByRole("button", { name: "Show in Files" }));
    expect(host.opened).toEqual([APP_DATA]);
  });

  it.each([
    {
      platform: "linux",
      show: "Show in Files",
      sync: "Pick a synced folder such as Nextcloud, Syncthing or Dropbox (or a git repo) to back up and sync doors between computers.",
    },
    {
      platform: "macos",
      show: "Show in Finder",
      sync: "Pick an iCloud Drive or Dropbox folder (or a git repo) to back up and sync doors between Macs.",
    },
  ])("on $platform speaks of the desktop's own file manager and synced folders", async ({ platform, show, sync }) => {
    await open({ platform });
    const section = screen.getByRole("region", { name: "02 · Where your data lives" });
    expect(screen.getByRole("button", { name: show })).toBeTruthy();
    expect(section.textContent).toContain(
      `${sync} If that folder already has a doors.json, the app switches to it; otherwise your current doors are copied there.`,
    );
  });

  it("moves the data file to a picked folder and back, saying which file is in use", async () => {
    const { user, shown } = await open();
    const picked = vi.fn(async () => "/home/me/Sync");
    host.bridge.pickPath = picked;
    await user.click(screen.getByRole("button", { name: "Use another folder…" }));
    expect(picked).toHaveBeenCalledWith(expect.objectContaining({ directory: true, title: "Keep doors.json in…" }));
    expect(pathBox().textContent).toBe("/home/me/Sync/doors.json");
    expect(host.files.has("/home/me/Sync/doors.json")).toBe(true);
    await user.click(screen.getByRole("button", { name: "Back to default" }));
    expect(pathBox().textContent).toBe(`${APP_DATA}/doors.json`);
    expect(shown()).toEqual([
      { text: "Now using /home/me/Sync/doors.json", kind: "info" },
      { text: `Now using ${APP_DATA}/doors.json`, kind: "info" },
    ]);
  });

  it.each([
    { label: "a cancelled picker does nothing", pick: async () => null, toasts: [] },
    {
      label: "a failed picker is reported and nothing moves",
      pick: async () => Promise.reject("The folder picker is not available"),
      toasts: [{ text: "The folder picker is not available", kind: "error" }],
    },
  ])("$label", async ({ pick, toasts }) => {
    const { user, shown } = await open();
    host.bridge.pickPath = vi.fn(pick);
    await user.click(screen.getByRole("button", { name: "Use another folder…" }));
    expect(pathBox().textContent).toBe(`${APP_DATA}/doors.json`);
    expect(host.settingsDataFile).toBeNull();
    expect(shown()).toEqual(toasts);
  });

  it("keeps the path when a move fails", async () => {
    const { user, shown } = await open();
    host.failures.set("set_data_file", "Could not create /nope: Permission denied");
    await user.click(screen.getByRole("button", { name: "Back to default" }));
    expect(pathBox().textContent).toBe(`${APP_DATA}/doors.json`);
    expect(shown()).toEqual([{ text: "Could not create /nope: Permission denied", kind: "error" }]);
  });

  it("without a known path shows … and cannot open a folder, but can still move", async () => {
    const { user } = await open({ loaded: false });
    expect(pathBox().textContent).toBe("…");
    expect(screen.getByRole("button", { name: "Show in Files" })).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("button", { name: "Back to default" }));
    expect(pathBox().textContent).toBe(`${APP_DATA}/doors.json`);
  });

  it("in a browser says where data is kept, with no buttons", async () => {
    await open({ desktop: false });
    const section = screen.getByRole("region", { name: "02 · Where your data lives" });
    expect(section.textContent).toBe(
      "02 · Where your data livesIn the browser preview, data is kept in this browser's localStorage.",
    );
    expect(screen.queryByRole("button", { name: /Show in|Use another|Back to default/ })).toBeNull();
  });
});

describe("flow builder address", () => {
  it.each([
    {
      label: "trimmed and normalised",
      typed: "  http://localhost:3000  ",
      stored: "http://localhost:3000/",
      toast: { text: "Flow builder: http://localhost:3000/", kind: "info" },
    },
    {
      label: "a host with a port reads as a URL with that scheme",
      typed: "localhost:3000",
      stored: "localhost:3000",
      toast: { text: "Flow builder: localhost:3000", kind: "info" },
    },
    {
      label: "the default leaves nothing stored",
      typed: "https://flow.vexa.dev",
      stored: null,
      toast: { text: "Flow builder: https://flow.vexa.dev/", kind: "info" },
    },
    { label: "a bare host name is refused", typed: "flow.example.com", stored: null, toast: null },
    { label: "an empty field is refused", typed: "   ", stored: null, toast: null },
  ])("$label: $typed", async ({ typed, stored, toast }) => {
    const { user, shown } = await open({ desktop: false });
    await user.clear(field());
    await user.type(field(), typed);
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(localStorage.getItem(KEY)).toBe(stored);
    if (toast) {
      expect(shown()).toEqual([toast]);
      expect((field() as HTMLInputElement).value).toBe(stored ?? "https://flow.vexa.dev/");
    } else {
      expect(shown()).toEqual([{ text: "That isn't a URL.", kind: "error" }]);
      expect((field() as HTMLInputElement).value).toBe(typed);
    }
  });

  it("Default removes the stored address and shows the default, without a toast", async () => {
    localStorage.setItem(KEY, "http://127.0.0.1:5173/");
    const { user, shown } = await open();
    expect((field() as HTMLInputElement).value).toBe("http://127.0.0.1:5173/");
    await user.click(screen.getByRole("button", { name: "Default" }));
    expect(localStorage.getItem(KEY)).toBeNull();
    expect((field() as HTMLInputElement).value).toBe("https://flow.vexa.dev/");
    expect(shown()).toEqual([]);
  });
});

describe("notifications", () => {
  it("turns each kind off and on, and keeps the choice", async () => {
    const { user } = await open();
    const failed = () => screen.getByRole("checkbox", { name: "When a run fails" }) as HTMLInputElement;
    const finished = () =>
      screen.getByRole("checkbox", { name: "When a run of 30 s or more finishes" }) as HTMLInputElement;
    expect([failed().checked, finished().checked]).toEqual([true, true]);
    await user.click(failed());
    expect([failed().checked, finished().checked]).toEqual([false, true]);
    expect(JSON.parse(localStorage.getItem("vexa-home:notifications")!)).toEqual({ failed: false, finished: true });
    cleanup();
    await open();
    expect([failed().checked, finished().checked]).toEqual([false, true]);
  });

  it("in the browser preview says none are shown", async () => {
    await open({ desktop: false });
    expect(screen.getByRole("region", { name: "07 · Notifications" }).textContent).toBe(
      "07 · NotificationsIn the browser preview, no notifications are shown.",
    );
    expect(screen.queryByRole("checkbox")).toBeNull();
  });
});

describe("command line and agents", () => {
  it("lets them start doors until turned off, and keeps the choice", async () => {
    const { user } = await open();
    const box = () =>
      screen.getByRole("checkbox", { name: "Let the command line and agents start doors" }) as HTMLInputElement;
    expect(box().checked).toBe(true);
    await user.click(box());
    expect(box().checked).toBe(false);
    expect(localStorage.getItem("vexa-home:outside-control")).toBe("off");
    cleanup();
    await open();
    expect(box().checked).toBe(false);
  });
});

describe("run history", () => {
  it("stores the log budget and prunes to it; refuses a budget that is no whole number", async () => {
    const { user, shown } = await open();
    const budget = screen.getByRole("textbox", { name: "Run log budget in megabytes" });
    expect((budget as HTMLInputElement).value).toBe("500");
    const save = screen.getAllByRole("button", { name: "Save" }).at(-1)!;
    await user.clear(budget);
    await user.type(budget, "1.5");
    await user.click(save);
    expect(shown()).toEqual([{ text: "The log budget is a whole number of megabytes, 1 or more.", kind: "error" }]);
    expect(vi.mocked(host.bridge.invoke).mock.calls.filter(([name]) => name === "prune_run_logs")).toEqual([]);

    await user.clear(budget);
    await user.type(budget, "64");
    await user.click(save);
    expect(localStorage.getItem("vexa-home:run-log-budget-mb")).toBe("64");
    expect(vi.mocked(host.bridge.invoke)).toHaveBeenCalledWith("prune_run_logs", { budgetBytes: 64 * 1024 * 1024 });
    expect(shown().at(-1)).toEqual({ text: "Run logs keep up to 64 MB", kind: "info" });
  });

  it("in the browser says nothing is kept", async () => {
    await open({ desktop: false });
    expect(screen.getByRole("region", { name: "08 · Run history" }).textContent).toBe(
      "08 · Run historyIn the browser preview nothing runs, so no run is kept.",
    );
  });
});
