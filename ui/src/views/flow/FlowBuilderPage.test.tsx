import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DataDocument } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 30_000 });

const BUILDER = "http://127.0.0.1:5173";
const FLOW_FILE = "/home/me/flows/sync.mjs";
const SCRIPTS = `${APP_DATA}/scripts/shop`;
const doc: DataDocument = {
  projects: [
    { id: "shop", title: "Shop" },
    { id: "blog", title: "Blog" },
  ],
  doors: [
    { id: "withFile", projectId: "shop", kind: "flow", title: "Sync", file: FLOW_FILE },
    { id: "noFile", projectId: "shop", kind: "flow", title: "Draft", url: "https://builder.example/x?embed=1" },
    { id: "script", projectId: "shop", kind: "script", title: "Deploy", file: "/home/me/d.mjs" },
  ],
};

let host: FakeHost;

async function open(props: { doorId?: string; projectId?: string | null }, address = `${BUILDER}/`) {
  vi.resetModules();
  host = createFakeHost();
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify(doc));
  host.files.set(FLOW_FILE, "const flow = 1;\n");
  window.__VEXA_HOST__ = host.bridge;
  localStorage.setItem("vexa-home:flow-builder-url", address);
  const [{ FlowBuilderPage }, { doorStore }, toasts, overlays] = await Promise.all([
    import("./FlowBuilderPage"),
    import("../../doors/store"),
    import("../../state/toasts"),
    import("../../state/overlays"),
  ]);
  await doorStore.loadDataFile();
  const view = render(<FlowBuilderPage {...props} />);
  const shown = () => toasts.toasts.getState().map(({ text, kind }) => ({ text, kind }));
  return { view, doorStore, shown, overlays, user: userEvent.setup() };
}

const frame = () => screen.getByTitle("VEXA/flow") as HTMLIFrameElement;
/** Sends a message as the frame (or as `source`) from `origin`. */
function fromBuilder(data: unknown, { origin = BUILDER, source = frame().contentWindow as Window | null } = {}) {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source }));
  });
}
const posted = () => vi.spyOn(frame().contentWindow!, "postMessage");
const saveButton = () => screen.getByRole("button", { name: /^Save (flow|as door)$/ });
const door = (id: string, store: { getDocument(): DataDocument }) => store.getDocument().doors.find((d) => d.id === id);

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  delete window.__VEXA_HOST__;
  if (window.location.hash) {
    const changed = new Promise((done) => window.addEventListener("hashchange", done, { once: true }));
    window.location.hash = "";
    await changed;
  }
});

describe("connection", () => {
  it("waits 10 s for ready, then says the builder didn't answer; a late ready still connects", async () => {
    await open({});
    vi.useFakeTimers();
    cleanup();
    const { FlowBuilderPage } = await import("./FlowBuilderPage");
    render(<FlowBuilderPage />);
    expect(frame().getAttribute("src")).toBe(`${BUILDER}/?embed=vexa`);
    expect(screen.getByText("connecting…")).toBeTruthy();
    act(() => vi.advanceTimersByTime(9_999));
    expect(screen.getByText("connecting…")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("not connected")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(
      "The builder at 127.0.0.1:5173 didn't answer. It needs the VEXA Home bridge (src/lib/workflow/bridge); deploy it, or point Settings → Flow builder at your local dev server.",
    );
    expect(saveButton()).toHaveProperty("disabled", true);
    fromBuilder({ type: "vexa-flow:ready" });
    expect(screen.getByText("connected · 127.0.0.1:5173")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(saveButton()).toHaveProperty("disabled", false);
  });

  it("reload makes a new frame and starts over at connecting", async () => {
    const { user } = await open({});
    const first = frame();
    fromBuilder({ type: "vexa-flow:ready" });
    await user.click(screen.getByRole("button", { name: "Reload builder" }));
    expect(frame()).not.toBe(first);
    expect(screen.getByText("connecting…")).toBeTruthy();
  });

  it.each([
    { label: "another origin", origin: "http://127.0.0.1:5174", other: false },
    { label: "the right origin but another window", origin: BUILDER, other: true },
  ])("a message from $label changes nothing", async ({ origin, other }) => {
    const { doorStore, shown } = await open({ doorId: "withFile" });
    const source = other ? window : frame().contentWindow;
    const post = posted();
    fromBuilder({ type: "vexa-flow:ready" }, { origin, source });
    fromBuilder({ type: "vexa-flow:save", source: "evil()" }, { origin, source });
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByText("connecting…")).toBeTruthy();
    expect(post).not.toHaveBeenCalled();
    expect(host.files.get(FLOW_FILE)).toBe("const flow = 1;\n");
    expect(door("withFile", doorStore)).toEqual(doc.doors[0]);
    expect(shown()).toEqual([]);
  });
});

describe("a door with a file", () => {
  it("on ready loads the file into the builder, posted only to the builder's origin", async () => {
    await open({ doorId: "withFile" });
    const post = posted();
    fromBuilder({ type: "vexa-flow:ready" });
    await waitFor(() =>
      expect(post).toHaveBeenCalledWith({ type: "vexa-flow:load", source: "const flow = 1;\n", name: "Sync" }, BUILDER),
    );
  });

  it("on ready with the file gone says so and sends nothing", async () => {
    const { shown } = await open({ doorId: "withFile" });
    host.files.delete(FLOW_FILE);
    const post = posted();
    fromBuilder({ type: "vexa-flow:ready" });
    await waitFor(() =>
      expect(shown()).toEqual([
        { text: `${FLOW_FILE} is missing; save from the builder to recreate it.`, kind: "error" },
      ]),
    );
    expect(post).not.toHaveBeenCalled();
  });

  it("Save flow asks the builder, and its save overwrites the file", async () => {
    const { user, shown } = await open({ doorId: "withFile" });
    const post = posted();
    fromBuilder({ type: "vexa-flow:ready" });
    await user.click(saveButton());
    expect(post).toHaveBeenLastCalledWith({ type: "vexa-flow:request-save" }, BUILDER);
    fromBuilder({ type: "vexa-flow:save", source: "const flow = 2;\n", fileName: "other.mjs" });
    await waitFor(() => expect(host.files.get(FLOW_FILE)).toBe("const flow = 2;\n"));
    expect(shown()).toEqual([{ text: "Saved sync.mjs", kind: "info" }]);
  });

  it.each([
    { label: "no source", data: { type: "vexa-flow:save" } },
    { label: "a source that is not text", data: { type: "vexa-flow:save", source: 42 } },
    { label: "not an object", data: "vexa-flow:save" },
    { label: "another type", data: { type: "vexa-flow:load", source: "x" } },
  ])("ignores a save with $label", async ({ data }) => {
    const { shown } = await open({ doorId: "withFile" });
    fromBuilder(data);
    await new Promise((r) => setTimeout(r, 20));
    expect(host.files.get(FLOW_FILE)).toBe("const flow = 1;\n");
    expect(host.writes.filter((w) => w.path !== `${APP_DATA}/doors.json`)).toEqual([]);
    expect(shown()).toEqual([]);
  });

  it.each([
    { label: "a door with a file", props: { doorId: "withFile" } },
    { label: "a door without a file", props: { doorId: "noFile" }, origin: "https://builder.example" },
    { label: "a new flow", props: {} },
  ])("says so when the builder saves an empty flow for $label, and writes nothing", async ({ props, origin }) => {
    const { shown, doorStore } = await open(props);
    fromBuilder({ type: "vexa-flow:save", source: "  \n" }, { origin: origin ?? BUILDER });
    await waitFor(() =>
      expect(shown()).toEqual([{ text: "The builder saved an empty flow; nothing was written.", kind: "error" }]),
    );
    expect(host.writes).toEqual([]);
    expect(doorStore.getDocument()).toEqual(doc);
    expect(screen.queryByRole("complementary")).toBeNull();
  });
});

describe("a door without a file", () => {
  it("shows its url with embed=vexa; a save stores a new file there and the card runs it from then on", async () => {
    const { doorStore, shown } = await open({ doorId: "noFile" });
    expect(frame().getAttribute("src")).toBe("https://builder.example/x?embed=vexa");
    expect(screen.getByText("builder link (no file yet)")).toBeTruthy();
    host.files.set(`${SCRIPTS}/workflow.mjs`, "older");
    fromBuilder({ type: "vexa-flow:save", source: "run()" }, { origin: "https://builder.example" });
    await waitFor(() => expect(door("noFile", doorStore)).toMatchObject({ file: `${SCRIPTS}/workflow-2.mjs` }));
    expect(host.files.get(`${SCRIPTS}/workflow-2.mjs`)).toBe("run()");
    expect(host.files.get(`${SCRIPTS}/workflow.mjs`)).toBe("older");
    expect(shown()).toEqual([{ text: "Saved workflow-2.mjs; the card now runs this flow", kind: "info" }]);
    // Now the configured builder, which loads the file on ready.
    await waitFor(() => expect(frame().getAttribute("src")).toBe(`${BUILDER}/?embed=vexa`));
    expect(screen.getByRole("button", { name: "Run" })).toBeTruthy();
  });

  it.each([
    { fileName: "../../../../.bashrc", stored: `${SCRIPTS}/.bashrc.mjs` },
    { fileName: "..\\..\\evil.mjs", stored: `${SCRIPTS}/evil.mjs` },
    { fileName: "/etc/cron.d/x.js", stored: `${SCRIPTS}/x.mjs` },
    { fileName: "..", stored: `${SCRIPTS}/workflow.mjs` },
  ])("keeps a file name with folder separators inside the scripts folder: $fileName", async ({ fileName, stored }) => {
    const { doorStore } = await open({ doorId: "noFile" });
    fromBuilder({ type: "vexa-flow:save", source: "run()", fileName }, { origin: "https://builder.example" });
    await waitFor(() => expect(door("noFile", doorStore)).toMatchObject({ file: stored }));
    const flowWrites = host.writes.filter((w) => w.path !== `${APP_DATA}/doors.json`).map((w) => w.path);
    expect(flowWrites).toEqual([stored]);
  });
});

describe("a new flow", () => {
  it("holds the save, opens the panel with the builder's name, and creates the door", async () => {
    const { user, doorStore } = await open({ projectId: "blog" });
    expect(screen.getByText("save from the builder to make a door")).toBeTruthy();
    fromBuilder({ type: "vexa-flow:save", source: "first()", name: "Old", fileName: "old.mjs" });
    fromBuilder({ type: "vexa-flow:save", source: "nightly()", name: "Nightly sync", fileName: "a/nightly.mjs" });
    const panel = await screen.findByRole("complementary", { name: "Save as door" });
    const nameField = screen.getByRole("textbox", { name: "Name" });
    expect(document.activeElement).toBe(nameField);
    expect((nameField as HTMLInputElement).value).toBe("Nightly sync");
    expect(panel.textContent).toContain("scripts/blog/nightly.mjs");
    expect(host.writes.filter((w) => w.path.endsWith(".mjs"))).toEqual([]);

    await user.selectOptions(screen.getByRole("combobox", { name: "Project" }), "Shop");
    await user.clear(nameField);
    await user.click(screen.getByRole("button", { name: "Create door" }));
    expect(screen.getByRole("alert").textContent).toBe("Give the door a name.");
    await user.type(nameField, "  Nightly  ");
    await user.click(screen.getByRole("button", { name: "Create door" }));
    await waitFor(() => expect(window.location.hash).toBe("#/p/shop"));
    expect(doorStore.getDocument().doors.at(-1)).toEqual({
      id: expect.any(String),
      kind: "flow",
      title: "Nightly",
      projectId: "shop",
      file: `${SCRIPTS}/nightly.mjs`,
    });
    expect(host.files.get(`${SCRIPTS}/nightly.mjs`)).toBe("nightly()");
  });

  it("Save as door clears the form's message; the builder's save fills the form", async () => {
    const { user } = await open({ projectId: "blog" });
    fromBuilder({ type: "vexa-flow:ready" });
    fromBuilder({ type: "vexa-flow:save", source: "first()", name: "First" });
    await user.clear(await screen.findByRole("textbox", { name: "Name" }));
    await user.click(screen.getByRole("button", { name: "Create door" }));
    expect(screen.getByRole("alert").textContent).toBe("Give the door a name.");
    await user.click(saveButton());
    expect(screen.getByRole("alert").textContent).toBe("");
    fromBuilder({ type: "vexa-flow:save", source: "second()", name: "Second" });
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveProperty("value", "Second");
    expect(screen.getByRole("alert").textContent).toBe("");
  });

  it("a second Create door while the first is being made makes no second door or file", async () => {
    const { user, doorStore } = await open({ projectId: "blog" });
    fromBuilder({ type: "vexa-flow:save", source: "nightly()", name: "Nightly", fileName: "nightly.mjs" });
    const create = await screen.findByRole("button", { name: "Create door" });
    const release = host.holdWrites();
    await user.click(create);
    await user.click(create);
    release();
    await waitFor(() => expect(window.location.hash).toBe("#/p/blog"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(doorStore.getDocument().doors.filter((d) => d.title === "Nightly")).toHaveLength(1);
    expect([...host.files.keys()].filter((path) => path.startsWith(`${APP_DATA}/scripts/blog/`))).toEqual([
      `${APP_DATA}/scripts/blog/nightly.mjs`,
    ]);
  });

  it("refuses to create a door in a project that doesn't exist", async () => {
    const { user, doorStore } = await open({ projectId: "gone" });
    fromBuilder({ type: "vexa-flow:save", source: "x()" });
    await user.click(await screen.findByRole("button", { name: "Create door" }));
    expect(screen.getByRole("alert").textContent).toBe("Pick a project.");
    expect(doorStore.getDocument().doors).toHaveLength(3);
  });

  it("a builder address that isn't an http(s) URL draws no frame and says so", async () => {
    await open({}, "localhost:3000");
    expect(screen.queryByTitle("VEXA/flow")).toBeNull();
    expect(screen.getByRole("status").textContent).toContain("localhost:3000");
    expect(screen.getByText("not connected")).toBeTruthy();
    expect(screen.queryByText("connecting…")).toBeNull();
    expect(saveButton()).toHaveProperty("disabled", true);
  });
});

describe("door settings", () => {
  it("renames and moves the door, and opens Webhooks & retries in the door editor", async () => {
    const { user, doorStore, overlays } = await open({ doorId: "withFile" });
    await user.click(screen.getByRole("button", { name: "Door settings" }));
    const panel = screen.getByRole("complementary", { name: "Door settings" });
    expect(panel.textContent).toContain(FLOW_FILE);
    await user.click(screen.getByRole("button", { name: "Webhooks & retries…" }));
    expect(overlays.overlays.getState().doorDialog).toEqual({ projectId: "shop", door: doc.doors[0] });
    const nameField = screen.getByRole("textbox", { name: "Name" });
    await user.clear(nameField);
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("alert").textContent).toBe("Give the door a name.");
    await user.type(nameField, "Sync all");
    await user.selectOptions(screen.getByRole("combobox", { name: "Project" }), "Blog");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(door("withFile", doorStore)).toEqual({ ...doc.doors[0], title: "Sync all", projectId: "blog" });
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("Delete door removes it at once and goes to its project", async () => {
    const { user, doorStore } = await open({ doorId: "withFile" });
    await user.click(screen.getByRole("button", { name: "Door settings" }));
    await user.click(screen.getByRole("button", { name: "Delete door" }));
    expect(door("withFile", doorStore)).toBeUndefined();
    await waitFor(() => expect(window.location.hash).toBe("#/p/shop"));
  });

  it("Run activates the door with its project; Browser opens the builder without the embed parameter", async () => {
    const { user } = await open({ doorId: "withFile" });
    await user.click(screen.getByRole("button", { name: "Browser" }));
    expect(host.opened).toEqual([`${BUILDER}/`]);
    await user.click(screen.getByRole("button", { name: "Run" }));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(host.processes[0]!.env).toMatchObject({ DOOR_FILE: FLOW_FILE, DOOR_PROJECT_ID: "shop" });
  });
});
