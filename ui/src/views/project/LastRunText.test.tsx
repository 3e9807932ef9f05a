// The last run on a door's card and the project's mark in the sidebar, in the
// whole app over a fake desktop host, with fake timers for the clock.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 20_000 });

let host: FakeHost;

const shop: Project = { id: "shop", title: "Shop", path: "/home/me/shop" };
const blog: Project = { id: "blog", title: "Blog", path: "/home/me/blog" };
const doors: Door[] = [
  { id: "deploy", projectId: "shop", kind: "script", title: "Deploy", file: "/home/me/deploy.mjs" },
  { id: "build", projectId: "shop", kind: "script", title: "Build", file: "/home/me/build.mjs" },
];

// One start of the app on the shop's page in a wide window: fresh modules over
// the same host, data file and local storage, as after a restart.
async function start() {
  vi.resetModules();
  window.__VEXA_HOST__ = host.bridge;
  window.matchMedia = () =>
    ({ matches: true, addEventListener: () => undefined, removeEventListener: () => undefined }) as never;
  window.location.hash = "#/p/shop";
  const [frame, store, history, registry] = await Promise.all([
    import("../shell/AppFrame"),
    import("../../doors/store"),
    import("../../run/history"),
    import("../../run/registry"),
  ]);
  await history.showLastShownRun();
  history.trackRuns();
  await store.doorStore.loadDataFile();
  render(<frame.AppFrame />);
  return { ...registry, user: userEvent.setup({ advanceTimers: vi.advanceTimersByTime }) };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

/** Runs the door from its card: its child prints `lines` to standard error and exits with `code`. */
async function runFromCard(app: Awaited<ReturnType<typeof start>>, title: string, code: number, lines: string[]) {
  await app.user.click(screen.getByRole("button", { name: title }));
  await settle();
  const { procId } = host.processes.at(-1)!;
  for (const line of lines) host.emit("door://log", { procId, stream: "stderr", line });
  host.exit(code);
  await settle();
}

const lastRun = (title: string) => screen.getByRole("button", { name: new RegExp(`: show the last run of ${title}$`) });
const failedMark = (project: string) =>
  within(screen.getByRole("navigation", { name: "Projects" }))
    .getByRole("button", { name: new RegExp(`^${project}`) })
    .querySelector("[role=img]")
    ?.getAttribute("aria-label");

beforeEach(() => {
  // Time also moves on by itself, which Testing Library's waits need.
  vi.useFakeTimers({ now: 1_700_000_000_000, shouldAdvanceTime: true });
  localStorage.clear();
  host = createFakeHost();
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects: [shop, blog], doors }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
  delete (window as { matchMedia?: unknown }).matchMedia;
});

describe("the last run on a card", () => {
  it("says a failure in the error colour, marks the project, ages with the clock and clears on a success", async () => {
    const app = await start();
    await runFromCard(app, "Deploy", 3, ["Error: preview deploy failed: 502 from upstream"]);
    expect(lastRun("Deploy").textContent).toBe("Failed \u00B7 just now");
    expect(lastRun("Deploy").dataset.tone).toBe("failed");
    expect(failedMark("Shop")).toBe("a run failed");
    expect(failedMark("Blog")).toBeUndefined();

    // No change in the runs: the clock alone moves the text on.
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(lastRun("Deploy").textContent).toBe("Failed \u00B7 2 min ago");

    await runFromCard(app, "Deploy", 0, []);
    expect(lastRun("Deploy").textContent).toBe("just now");
    expect(failedMark("Shop")).toBeUndefined();
  });

  it("ages the times of the other runs in the panel with the same clock", async () => {
    const app = await start();
    await runFromCard(app, "Deploy", 3, []);
    await runFromCard(app, "Build", 0, []);
    const panel = screen.getByRole("complementary", { name: "Run output" });
    await app.user.click(within(panel).getByRole("button", { name: /^Other runs/ }));
    const other = () => within(panel).getByRole("button", { name: /^Deploy/ }).textContent;
    expect(other()).toMatch(/just now$/);
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(other()).toMatch(/2 min ago$/);
    expect(lastRun("Build").textContent).toBe("2 min ago");
  });

  it("counts down a service's restart every second", async () => {
    const app = await start();
    app.addRun({
      id: "r1",
      doorId: "build",
      title: "Build",
      subtitle: "",
      status: "running",
      steps: [{ label: "npm run dev", status: "run", restartAt: Date.now() + 8000 }],
      log: [],
      startedAt: Date.now(),
      attempt: 1,
      attempts: 1,
    });
    await settle();
    expect(lastRun("Build").textContent).toBe("Restarting in 8 s");
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(lastRun("Build").textContent).toBe("Restarting in 5 s");
  });

  it("after a restart shows any door's last run from disk, headed with its date, without running it", async () => {
    let app = await start();
    await runFromCard(app, "Deploy", 3, ["deploy's own line"]);
    await runFromCard(app, "Build", 0, ["build's own line"]);
    cleanup();

    app = await start();
    const panel = screen.getByRole("complementary", { name: "Run output" });
    expect(within(panel).getByText("build's own line")).toBeTruthy();
    const started = host.processes.length;

    await app.user.click(lastRun("Deploy"));
    await settle();
    expect(host.processes).toHaveLength(started);
    expect(within(panel).getByText("deploy's own line")).toBeTruthy();
    const heading = within(panel).getByRole("heading", { level: 2 }).textContent ?? "";
    expect(heading).not.toMatch(/Last run|Now running/);
    expect(heading).toContain(new Date(1_700_000_000_000).getFullYear().toString());
  });
});
