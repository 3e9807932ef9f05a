// A port already in use when an opener's service is about to start, seen in
// the run panel over the real engine and a fake host: who holds it, the
// two-press stop, going on anyway, a stop of the run while it asks; and the
// ports and load of the other running runs.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { LaunchDoor, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 20_000 });

const NOW = Date.UTC(2026, 11, 13, 12, 0, 0);
const HOUR = 3_600_000;
const MB = 1024 * 1024;

let host: FakeHost;
let app: Awaited<ReturnType<typeof load>>;

async function load() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const [activate, registry, panel, store] = await Promise.all([
    import("../../run/activate"),
    import("../../run/registry"),
    import("./RunPanel"),
    import("../../doors/store"),
  ]);
  // The project's doors, whose runs the panel's switcher lists.
  const doors = [opener("front", "Shop Front", {}), devServer];
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects: [project], doors }));
  await store.doorStore.loadDataFile();
  return { ...activate, ...registry, ...panel };
}

beforeEach(async () => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
  app = await load();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VEXA_HOST__;
});

const project: Project = { id: "shop", title: "Shop", path: "~/code/shop" };
const opener = (id: string, title: string, step: Partial<LaunchDoor["steps"][number]>): LaunchDoor => ({
  id,
  projectId: "shop",
  kind: "launch",
  title,
  steps: [
    { id: `${id}-s`, kind: "shell", cmd: "npm run dev", background: true, ...step } as LaunchDoor["steps"][number],
  ],
});
const devServer = opener("dev", "Dev server", { waitPort: 5173 });
const panel = () => screen.getByRole("complementary", { name: "Run output" });
const prompt = () => within(panel()).queryByRole("group", { name: "Port 5173 in use" });
const logTexts = () => app.getRegistry().runs[0]!.log.map((line) => line.text);

it("names the holder and its run, stops it on the second press only, then starts the service", async () => {
  host.portAnswers.set(5173, true);
  // Another run of this app holds the port.
  await app.activateDoor(opener("front", "Shop Front", {}), project);
  const frontProc = host.processes[0]!.procId;
  host.portOwners.set(5173, {
    sameUser: true,
    pid: 4242,
    name: "node",
    startedAtMs: NOW - 3 * HOUR,
    procId: frontProc,
  });
  host.processStats = { [frontProc]: { ports: [5173], cpuMs: 0, rssBytes: 50 * MB } };
  render(<app.RunPanel />);
  const user = userEvent.setup();

  let done = false;
  void app.activateDoor(devServer, project).then(() => (done = true));
  expect(
    await within(panel()).findByText(
      "Port 5173 is in use by node (pid 4242), started 3h ago \u2014 the run \u201CShop Front\u201D of this app",
    ),
  ).toBeTruthy();
  expect(host.processes).toHaveLength(1);
  expect(within(panel()).getByText("port 5173 in use")).toBeTruthy();

  // The other running run shows its port as a link and its memory, in the list of other runs.
  await user.click(within(panel()).getByRole("button", { name: /^Other runs/ }));
  const load = await within(panel()).findByLabelText("Ports and load of Shop Front");
  expect(within(load).getByRole("link", { name: "localhost:5173" }).getAttribute("href")).toBe(
    "http://localhost:5173/",
  );
  expect(load.textContent).toContain("50 MB");

  await user.click(within(prompt()!).getByRole("button", { name: "Stop it and go on" }));
  expect(host.stoppedOwners).toEqual([]);
  await user.click(within(prompt()!).getByRole("button", { name: "Click again to stop node" }));
  await vi.waitFor(() => expect(done).toBe(true));
  expect(host.stoppedOwners).toEqual([{ port: 5173, pid: 4242, startedAtMs: NOW - 3 * HOUR }]);
  expect(prompt()).toBeNull();
  expect(host.processes).toHaveLength(2);
  expect(logTexts()).toEqual([
    "$ npm run dev",
    "\u2026 Port 5173 is in use by node (pid 4242), started 3h ago \u2014 the run \u201CShop Front\u201D of this app",
    "\u25A0 stopped node (pid 4242): port 5173 is free",
    "\u2026 waiting for localhost:5173",
    "\u2713 localhost:5173 is up",
  ]);
});

it("offers only going on for another user's process, and goes on with the holder there", async () => {
  host.portAnswers.set(5173, true);
  host.portOwners.set(5173, { sameUser: false, pid: null, name: null, startedAtMs: null, procId: null });
  render(<app.RunPanel />);
  void app.activateDoor(devServer, project);
  expect(await within(panel()).findByText("Port 5173 is in use by another user's process")).toBeTruthy();
  expect(
    within(prompt()!)
      .getAllByRole("button")
      .map((b) => b.textContent),
  ).toEqual(["Go on anyway"]);
  await userEvent.setup().click(within(prompt()!).getByRole("button", { name: "Go on anyway" }));
  await vi.waitFor(() => expect(app.getRegistry().runs[0]!.steps[0]!.status).toBe("bg"));
  expect(host.stoppedOwners).toEqual([]);
  expect(host.processes).toHaveLength(1);
  expect(logTexts()).toContain("\u2026 going on with port 5173 in use");
});

it("ends the question when the run is stopped while it asks, starting nothing", async () => {
  host.portOwners.set(5173, { sameUser: true, pid: 4242, name: "node", startedAtMs: null, procId: null });
  render(<app.RunPanel />);
  const user = userEvent.setup();
  const done = app.activateDoor(devServer, project);
  await within(panel()).findByText("Port 5173 is in use by node (pid 4242)");
  await user.click(within(prompt()!).getByRole("button", { name: "Stop it and go on" }));
  await user.click(within(panel()).getByRole("button", { name: "Stop" }));
  await act(() => done);
  expect(prompt()).toBeNull();
  expect(app.getRegistry().runs[0]!.status).toBe("stopped");
  expect(host.processes).toEqual([]);
  expect(host.stoppedOwners).toEqual([]);
});
