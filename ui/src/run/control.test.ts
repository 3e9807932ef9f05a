import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DataDocument } from "../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../test/fakeHost";

let host: FakeHost;
let app: Awaited<ReturnType<typeof start>>;

const document: DataDocument = {
  version: 1,
  projects: [
    { id: "shop", title: "Shop", path: "/home/me/shop" },
    { id: "blog", title: "Blog", path: "/home/me/blog" },
  ],
  doors: [
    {
      id: "d1",
      projectId: "shop",
      kind: "launch",
      title: "Dev server",
      steps: [{ id: "s1", kind: "shell", cmd: "vite" }],
    },
    {
      id: "d2",
      projectId: "blog",
      kind: "launch",
      title: "Dev server",
      steps: [{ id: "s2", kind: "shell", cmd: "hugo" }],
    },
    { id: "d3", projectId: "shop", kind: "note", title: "Ideas", text: "" },
    { id: "d4", projectId: "shop", kind: "launch", title: "Tests", steps: [{ id: "s4", kind: "shell", cmd: "npm t" }] },
  ],
} as DataDocument;

async function start() {
  vi.resetModules();
  window.__VEXA_HOST__ = host.bridge;
  host.files.set(`${APP_DATA}/doors.json`, `${JSON.stringify(document, null, 2)}\n`);
  const [control, registry, store, outside] = await Promise.all([
    import("./control"),
    import("./registry"),
    import("../doors/store"),
    import("../state/outsideControl"),
  ]);
  await store.doorStore.loadDataFile();
  await control.serveControl();
  return { ...control, ...registry, ...outside };
}

let nextId = 1;
// Sends a request as the host relays it and gives back the page's answer.
async function ask(method: string, params: Record<string, unknown> = {}) {
  const id = nextId++;
  host.emit("door://control", { id, method, params });
  await vi.waitFor(() => expect(host.controlAnswers.has(id)).toBe(true));
  return host.controlAnswers.get(id)!;
}

beforeEach(async () => {
  localStorage.clear();
  host = createFakeHost();
  app = await start();
});
afterEach(() => {
  delete window.__VEXA_HOST__;
});

describe("naming a door from outside", () => {
  it.each([
    { label: "its id", name: "d2", id: "d2" },
    { label: "Project/Title", name: "Shop/Dev server", id: "d1" },
    { label: "a title only one door has", name: "Tests", id: "d4" },
    { label: "another case", name: "blog/dev SERVER", id: "d2" },
  ])("finds a door by $label", ({ name, id }) => {
    expect(app.findDoor(name).door.id).toBe(id);
  });

  it.each([
    {
      label: "a title two projects share",
      name: "Dev server",
      message: '"Dev server" names 2 doors: name one as Project/Title or by its id',
      candidates: ["Shop/Dev server  (d1)", "Blog/Dev server  (d2)"],
    },
    {
      label: "a name no door has",
      name: "server",
      message: 'No door is named "server"',
      candidates: ["Shop/Dev server  (d1)", "Blog/Dev server  (d2)"],
    },
    { label: "nothing close", name: "deploy", message: 'No door is named "deploy"', candidates: [] },
  ])("refuses $label with the doors it could mean", async ({ name, message, candidates }) => {
    expect(await ask("run", { door: name, origin: "cli" })).toEqual({ error: message, candidates });
    expect(host.processes).toEqual([]);
  });
});

describe("requests from outside", () => {
  it("lists every door with its project, kind and the state of its last run", async () => {
    await ask("run", { door: "Tests", origin: "cli" });
    const { ok } = await ask("list");
    expect(ok).toEqual([
      { id: "d1", title: "Dev server", project: "Shop", projectId: "shop", kind: "launch", state: "idle" },
      { id: "d2", title: "Dev server", project: "Blog", projectId: "blog", kind: "launch", state: "idle" },
      { id: "d3", title: "Ideas", project: "Shop", projectId: "shop", kind: "note", state: "idle" },
      { id: "d4", title: "Tests", project: "Shop", projectId: "shop", kind: "launch", state: "running" },
    ]);
  });

  it("starts a door as a click does, marks where the run came from, and a second start joins it", async () => {
    const first = await ask("run", { door: "Shop/Dev server", origin: "agent" });
    const run = app.getRegistry().runs[0]!;
    expect(first).toEqual({ ok: { runId: run.id, title: "Dev server", already: false } });
    expect(run).toMatchObject({ doorId: "d1", origin: "agent", status: "running" });
    await vi.waitFor(() => expect(host.processes.map((p) => p.runId)).toEqual([run.id]));
    expect(await ask("run", { door: "d1", origin: "cli" })).toEqual({
      ok: { runId: run.id, title: "Dev server", already: true },
    });
    expect(app.getRegistry().runs).toHaveLength(1);
  });

  it("creates the run with its origin, so the panel draws the new run once, before its process starts", async () => {
    const seen: unknown[] = [];
    const unsubscribe = app.runRegistry.subscribe(() => {
      const run = app.getRegistry().runs[0];
      if (run) seen.push(run.origin);
    });
    await ask("run", { door: "Tests", origin: "cli" });
    unsubscribe();
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every((origin) => origin === "cli")).toBe(true);
  });

  it("answers a run's state and stops it by its door's name", async () => {
    const { ok } = await ask("run", { door: "Tests", origin: "cli" });
    const { runId } = ok as { runId: string };
    await vi.waitFor(() => expect(host.processes).toHaveLength(1));
    expect((await ask("run_info", { target: "Tests" })).ok).toMatchObject({
      runId,
      status: "running",
      project: "Shop",
      origin: "cli",
      steps: [{ label: "npm t", status: "run" }],
      ready: false,
    });
    expect(await ask("stop", { target: "Tests" })).toEqual({ ok: { runId, title: "Tests" } });
    expect(app.getRun(runId)!.status).toBe("stopped");
    await vi.waitFor(() => expect(host.killed).toEqual([host.processes[0]!.procId]));
    expect(await ask("stop", { target: runId })).toEqual({ error: "Tests is not running (its last run stopped)" });
  });

  it.each([
    { label: "a note", params: { door: "Ideas", origin: "cli" }, method: "run", error: /is a Note door/ },
    { label: "a door that never ran", params: { target: "d4" }, method: "run_info", error: /"Tests" has not run yet/ },
  ])("refuses $label", async ({ method, params, error }) => {
    expect((await ask(method, params)).error).toMatch(error);
  });

  it("with the setting off, tells the host and refuses to start or stop doors, and still lists them", async () => {
    expect(host.controlServed).toEqual([true]);
    app.outsideControl.set(false);
    expect(host.controlServed).toEqual([true, false]);
    expect(await ask("run", { door: "Tests", origin: "cli" })).toEqual({ error: app.TURNED_OFF });
    expect(await ask("stop", { target: "Tests" })).toEqual({ error: app.TURNED_OFF });
    expect((await ask("list")).ok).toHaveLength(4);
    expect(host.processes).toEqual([]);
    app = await start();
    expect(host.controlServed).toEqual([true, false, false]);
  });
});
