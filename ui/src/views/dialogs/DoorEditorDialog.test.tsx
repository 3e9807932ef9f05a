import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, DoorKind } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";
import { FILE_LOOK_DELAY_MS } from "./useFileExists";

const SCRIPTS = `${APP_DATA}/scripts/default`;
const FLOW_EXPORT = '// exported\nconst WORKFLOW = {};\nconst DEFAULT_URL = "https://x.supabase.co";\n';

// Each test renders the whole dialog and types into it: slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

let host: FakeHost;

// Modules read the desktop check once, so each test loads them afresh over its own host (or none).
async function open(args: { door?: Door; kind?: DoorKind } = {}, { desktop = true, doors = [] as Door[] } = {}) {
  vi.resetModules();
  localStorage.clear();
  localStorage.setItem("vexa-home:doors:v1", JSON.stringify({ projects: [{ id: "default", title: "IRVO" }], doors }));
  window.location.hash = "";
  host = createFakeHost();
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  const [{ DoorEditorDialog }, { doorStore }, overlays, toasts, templates, { useStore }] = await Promise.all([
    import("./DoorEditorDialog"),
    import("../../doors/store"),
    import("../../state/overlays"),
    import("../../state/toasts"),
    import("../../doors/templates"),
    import("../../state/useStore"),
  ]);
  // Drawn while the overlay flag is set, as the app frame draws it.
  function Shown() {
    const { doorDialog } = useStore(overlays.overlays);
    return doorDialog && <DoorEditorDialog {...doorDialog} />;
  }
  overlays.openDoorDialog({ projectId: "default", ...args });
  const user = userEvent.setup({ delay: null });
  render(<Shown />);
  const added = () => doorStore.getDocument().doors.filter((door) => !doors.some((d) => d.id === door.id));
  return { user, doorStore, overlays, toasts, templates, added };
}

// The kind radios are named by their labels too ("Note"), so they are left out.
const field = (name: string) => screen.getByLabelText(name, { selector: "input:not([type=radio]), textarea, select" });
const submit = (user: UserEvent, name: RegExp | string = /^(Create door|Create & edit script|Save door)$/) =>
  user.click(screen.getByRole("button", { name }));
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

async function retype(user: UserEvent, label: string, text: string) {
  await user.clear(field(label));
  if (text) await user.type(field(label), text.replaceAll("{", "{{").replaceAll("[", "[["));
}

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
  vi.restoreAllMocks();
});

describe("checks, first failure wins", () => {
  it.each([
    {
      label: "an empty name comes before everything",
      kind: "launch" as const,
      fill: { Name: "  ", "Retries on failure": "3", "Delay between": "soon" },
      message: "Give the door a name.",
    },
    {
      label: "an unreadable delay comes before the steps",
      kind: "launch" as const,
      fill: { "Retries on failure": "3", "Delay between": "soon" },
      clearSteps: true,
      message: "Delay between retries: e.g. 5s, 30s or 2m.",
    },
    {
      label: "the first bad address in the order start, complete, error",
      kind: "launch" as const,
      fill: {
        "onStart webhook": " https://ok.example/hook ",
        "onComplete webhook": "https://a b",
        "onError webhook": "ftp://x",
      },
      message: "Not a webhook URL: https://a b",
    },
    {
      label: "an address without a scheme",
      kind: "launch" as const,
      fill: { "onError webhook": "hooks.example" },
      message: "Not a webhook URL: hooks.example",
    },
    {
      label: "an address with nothing after the scheme",
      kind: "launch" as const,
      fill: { "onStart webhook": "https://" },
      message: "Not a webhook URL: https://",
    },
    {
      label: "headers that are a list",
      kind: "launch" as const,
      fill: { "Webhook headers (JSON, optional)": "[1]" },
      message: 'Webhook headers: a JSON object, e.g. {"Authorization": "Bearer …"}',
    },
    {
      label: "headers that are not JSON",
      kind: "launch" as const,
      fill: { "Webhook headers (JSON, optional)": "{Authorization: x}" },
      message: 'Webhook headers: a JSON object, e.g. {"Authorization": "Bearer …"}',
    },
    {
      label: "headers that are null",
      kind: "launch" as const,
      fill: { "Webhook headers (JSON, optional)": "null" },
      message: 'Webhook headers: a JSON object, e.g. {"Authorization": "Bearer …"}',
    },
    {
      label: "a project opener with only blank steps",
      kind: "launch" as const,
      fill: {},
      clearSteps: true,
      message: "Add at least one step.",
    },
    {
      label: "a script without a file",
      kind: "script" as const,
      fill: { Name: "Seed", "Script file": "   " },
      message: "Choose where the script file lives.",
    },
    {
      label: "a link without a target",
      kind: "link" as const,
      fill: { Name: "Board", "URL or folder": "  " },
      message: "Add a URL or a folder.",
    },
  ])("$label", async ({ kind, fill, clearSteps, message }) => {
    const { user, added } = await open({ kind });
    if (kind === "script") await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    if (clearSteps) {
      // The one app step becomes a shell step with no command.
      await user.selectOptions(screen.getByRole("combobox", { name: "Step 1 type" }), "Shell");
    }
    for (const [label, text] of Object.entries(fill)) await retype(user, label, text);
    await submit(user);
    expect(alertText()).toBe(message);
    expect(added()).toEqual([]);
  });

  // The platform holds the submit back on a count out of range; its hint cannot show inside a folded section.
  it.each(["11", "2.5", "-1"])("a retry count of %s in the folded section opens it and says why", async (count) => {
    const { user, added } = await open({ kind: "launch" });
    const section = screen.getByText("Retries & webhooks").closest("details")!;
    await user.click(screen.getByText("Retries & webhooks"));
    await retype(user, "Retries on failure", count);
    await user.click(screen.getByText("Retries & webhooks"));
    expect(section.open).toBe(false);
    await submit(user);
    expect(section.open).toBe(true);
    expect(alertText()).toBe("Retries: a whole number from 0 to 10.");
    expect(added()).toEqual([]);
  });

  it("refuses a script door in the browser, offering no pickers there", async () => {
    const { user, added } = await open({}, { desktop: false });
    await user.type(field("Name"), "Seed");
    await user.type(field("Script file"), "~/seed.mjs");
    expect(screen.queryByRole("button", { name: "Existing…" })).toBeNull();
    await submit(user, "Create & edit script");
    expect(alertText()).toBe("Script doors need the desktop app.");
    expect(added()).toEqual([]);
    await user.click(screen.getByRole("radio", { name: "Flow" }));
    expect(screen.queryByRole("button", { name: "Import…" })).toBeNull();
    await user.click(screen.getByRole("radio", { name: "Link" }));
    expect(screen.queryByRole("button", { name: "Folder…" })).toBeNull();
  });

  it("refuses an edited flow door with neither a file nor a web address", async () => {
    const door: Door = { id: "f1", projectId: "default", kind: "flow", title: "Old", url: "ftp://builder" };
    const { user, doorStore } = await open({ door }, { doors: [door] });
    await submit(user, "Save door");
    expect(alertText()).toBe("Import an exported flow (.mjs), or build one in VEXA/flow.");
    expect(doorStore.getDocument().doors.find((d) => d.id === "f1")).toEqual(door);
  });

  it("drops the message when the kind changes", async () => {
    const { user } = await open({ kind: "link" });
    await submit(user);
    expect(alertText()).toBe("Give the door a name.");
    await user.click(screen.getByRole("radio", { name: "Note" }));
    expect(alertText()).toBeNull();
  });
});

describe("the records new doors store", () => {
  it.each([
    {
      label: "an unchanged project opener: one Cursor step without a folder",
      kind: "launch" as const,
      fill: {},
      expected: {
        kind: "launch",
        title: "Open workspace",
        steps: [{ id: expect.any(String), kind: "app", app: "cursor" }],
      },
    },
    {
      label: "a project opener keeps steps untrimmed and drops blank shell and url steps",
      kind: "launch" as const,
      steps: true,
      fill: { "Retries on failure": "2", "Delay between": " 30s " },
      expected: {
        kind: "launch",
        title: "Open workspace",
        retry: { count: 2, delay: "30s" },
        steps: [
          { id: expect.any(String), kind: "app", app: "cursor" },
          { id: expect.any(String), kind: "shell", cmd: " npm run dev ", background: true, waitPort: 5173 },
        ],
      },
    },
    {
      label: "a flow without a file: the default builder address",
      kind: "flow" as const,
      fill: { Name: " Ledger " },
      expected: { kind: "flow", title: "Ledger", url: "https://flow.vexa.dev/" },
    },
    {
      label: "a link: the trimmed target",
      kind: "link" as const,
      fill: { Name: "Work", "URL or folder": "  ~/Work  " },
      expected: { kind: "link", title: "Work", target: "~/Work" },
    },
    {
      label: "a note: the text as typed",
      kind: "note" as const,
      fill: { Name: "Ideas", Note: "  keep\nthis  " },
      expected: { kind: "note", title: "Ideas", text: "  keep\nthis  " },
    },
    {
      label: "a task: the common fields",
      kind: "task" as const,
      fill: { Name: "Ship it" },
      expected: { kind: "task", title: "Ship it" },
    },
    {
      label: "a list: the common fields",
      kind: "list" as const,
      fill: { Name: "Groceries" },
      expected: { kind: "list", title: "Groceries" },
    },
  ])("$label", async ({ kind, fill, steps, expected }) => {
    const { user, added, overlays } = await open({ kind });
    if (steps) {
      await user.click(screen.getByRole("button", { name: "Add step" }));
      await user.type(screen.getAllByRole("textbox", { name: "Command" })[0]!, " npm run dev ");
      await user.click(screen.getByRole("checkbox", { name: "Keeps running (dev server)" }));
      await user.type(screen.getByRole("spinbutton", { name: "Wait for port" }), "5173");
      await user.click(screen.getByRole("button", { name: "Add step" }));
      await user.click(screen.getByRole("button", { name: "Add step" }));
      await user.selectOptions(screen.getByRole("combobox", { name: "Step 4 type" }), "Open URL");
      await user.clear(screen.getByRole("textbox", { name: "URL" }));
      await user.type(screen.getByRole("textbox", { name: "URL" }), "  ");
    }
    for (const [label, text] of Object.entries(fill)) await retype(user, label, text);
    await submit(user);
    expect(alertText()).toBeNull();
    expect(added()).toEqual([{ id: expect.any(String), projectId: "default", ...expected }]);
    expect(overlays.overlays.getState().doorDialog).toBeNull();
  });

  it("a script: follows the name into the scripts folder, writes the chosen template, opens the script page", async () => {
    const { user, added, templates } = await open();
    expect(screen.getByRole("radio", { name: "JS script" })).toHaveProperty("checked", true);
    await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    await user.type(field("Name"), "Reset DB + seed");
    expect(field("Script file")).toHaveProperty("value", `${SCRIPTS}/reset-db-seed.mjs`);
    await user.click(screen.getByRole("button", { name: /^HTTP call/ }));
    expect(screen.getByRole("button", { name: /^HTTP call/ }).getAttribute("aria-pressed")).toBe("true");
    await user.click(screen.getByText("Retries & webhooks"));
    await user.type(field("onStart webhook"), "https://hooks.example/start");
    await retype(user, "Webhook headers (JSON, optional)", '{"Authorization": "Bearer t", "X-Try": 2}');
    expect(screen.getByText("no retries · ↗ webhooks")).toBeTruthy();

    await submit(user, "Create & edit script");
    const [door] = added();
    expect(door).toEqual({
      id: expect.any(String),
      projectId: "default",
      kind: "script",
      title: "Reset DB + seed",
      file: `${SCRIPTS}/reset-db-seed.mjs`,
      webhooks: { onStart: "https://hooks.example/start", headers: { Authorization: "Bearer t", "X-Try": "2" } },
    });
    expect(host.files.get(`${SCRIPTS}/reset-db-seed.mjs`)).toBe(templates.SCRIPT_TEMPLATES[2]!.body("Reset DB + seed"));
    expect(window.location.hash).toBe(`#/script/${door!.id}`);
  });

  it("a script: a file the user typed stays, and an existing file is not overwritten", async () => {
    const { user, added } = await open();
    host.files.set("/home/me/tools/seed.mjs", "console.log(1);\n");
    await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    await retype(user, "Script file", "/home/me/tools/seed.mjs");
    await user.type(field("Name"), "Seed");
    expect(field("Script file")).toHaveProperty("value", "/home/me/tools/seed.mjs");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(added()).toHaveLength(1));
    expect(added()[0]).toMatchObject({ file: "/home/me/tools/seed.mjs" });
    expect(host.files.get("/home/me/tools/seed.mjs")).toBe("console.log(1);\n");
  });

  it("a flow from an imported file: names the door after it and stores the copy", async () => {
    const { user, added } = await open({ kind: "flow" });
    host.files.set("/home/me/Downloads/ledger-reconcile.mjs", FLOW_EXPORT);
    vi.mocked(host.bridge.pickPath).mockResolvedValueOnce("/home/me/Downloads/ledger-reconcile.mjs");
    await user.click(screen.getByRole("button", { name: "Import…" }));
    await screen.findByDisplayValue("ledger reconcile");
    expect(host.bridge.pickPath).toHaveBeenCalledWith(
      expect.objectContaining({
        directory: false,
        filters: [{ name: "JavaScript", extensions: ["mjs", "js", "cjs"] }],
      }),
    );
    await submit(user);
    await waitFor(() => expect(added()).toHaveLength(1));
    expect(added()[0]).toEqual({
      id: expect.any(String),
      projectId: "default",
      kind: "flow",
      title: "ledger reconcile",
      file: `${SCRIPTS}/ledger-reconcile.mjs`,
    });
    expect(host.files.get(`${SCRIPTS}/ledger-reconcile.mjs`)).toBe(FLOW_EXPORT);
  });

  it("a refused import ends in one toast and leaves the dialog open with what was typed", async () => {
    const { user, added, toasts, overlays } = await open({ kind: "flow" });
    host.files.set("/home/me/notes.mjs", "console.log(1);\n");
    await user.type(field("Name"), "Notes");
    await user.type(field("Exported flow (.mjs)"), "/home/me/notes.mjs");
    await submit(user);
    await waitFor(() =>
      expect(toasts.toasts.getState().map((t) => t.text)).toEqual(["That file isn't a VEXA/flow export."]),
    );
    expect(added()).toEqual([]);
    expect(overlays.overlays.getState().doorDialog).not.toBeNull();
    expect(field("Name")).toHaveProperty("value", "Notes");
    expect(alertText()).toBeNull();
  });

  // Closing while the new door is being saved (its file read here) ends the save: nothing is added or changed.
  it.each([
    { label: "Cancel", close: (user: UserEvent) => user.click(screen.getByRole("button", { name: "Cancel" })) },
    { label: "Escape", close: (user: UserEvent) => user.keyboard("{Escape}") },
    { label: "Close", close: (user: UserEvent) => user.click(screen.getByRole("button", { name: "Close" })) },
  ])("$label while a new script door is saved ends that save", async ({ close }) => {
    const { user, added, overlays } = await open();
    await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    await user.type(field("Name"), "Seed");
    const release = host.holdReads(`${SCRIPTS}/seed.mjs`);
    await submit(user, "Create & edit script");
    await close(user);
    expect(overlays.overlays.getState().doorDialog).toBeNull();
    overlays.openProjectDialog();
    release();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(added()).toEqual([]);
    expect(host.files.has(`${SCRIPTS}/seed.mjs`)).toBe(false);
    expect(overlays.overlays.getState().projectDialog).toEqual({});
    expect(window.location.hash).toBe("");
  });

  it("a retry count of 0 stores no retry, and headers without an address store no webhooks", async () => {
    const { user, added } = await open({ kind: "launch" });
    await retype(user, "Retries on failure", "2");
    await retype(user, "Delay between", "10s");
    await retype(user, "Retries on failure", "0");
    expect(field("Delay between")).toHaveProperty("disabled", true);
    await retype(user, "Webhook headers (JSON, optional)", '{"A": "b"}');
    await submit(user);
    expect(added()[0]).not.toHaveProperty("retry");
    expect(added()[0]).not.toHaveProperty("webhooks");
  });
});

describe("the form", () => {
  it("opens on the name with the preselected kind, and the kind's default name comes and goes", async () => {
    const { user } = await open({ kind: "link" });
    expect(document.activeElement).toBe(field("Name"));
    expect(screen.getByRole("dialog", { name: "New door" })).toBeTruthy();
    expect(screen.getByText("IRVO · new door")).toBeTruthy();
    await user.click(screen.getByRole("radio", { name: "Project opener" }));
    expect(field("Name")).toHaveProperty("value", "Open workspace");
    await user.click(screen.getByRole("radio", { name: "Note" }));
    expect(field("Name")).toHaveProperty("value", "");
    await user.type(field("Name"), "Mine");
    await user.click(screen.getByRole("radio", { name: "Project opener" }));
    expect(field("Name")).toHaveProperty("value", "Mine");
  });

  it("shows the retries section of a flow only once it has a file", async () => {
    const { user } = await open({ kind: "flow" });
    expect(screen.queryByText("Retries & webhooks")).toBeNull();
    await user.type(field("Exported flow (.mjs)"), "~/x.mjs");
    expect(screen.getByText("Retries & webhooks")).toBeTruthy();
    await retype(user, "Retries on failure", "3");
    expect(screen.getByText("↻ 3× · 5s")).toBeTruthy();
  });

  it("a cancelled picker changes nothing; a failing one ends in one toast", async () => {
    const { user, toasts } = await open({ kind: "link" });
    vi.mocked(host.bridge.pickPath).mockResolvedValueOnce(null).mockRejectedValueOnce("Could not open the picker");
    await user.click(screen.getByRole("button", { name: "Folder…" }));
    await user.click(screen.getByRole("button", { name: "Folder…" }));
    await waitFor(() => expect(toasts.toasts.getState().map((t) => t.text)).toEqual(["Could not open the picker"]));
    expect(field("URL or folder")).toHaveProperty("value", "");
  });
});

describe("editing", () => {
  const stamped = 1_700_000_000_000;

  it.each([
    {
      label: "a task keeps every stored field",
      door: {
        id: "t1",
        projectId: "default",
        kind: "task",
        title: "Old",
        lastRunAt: stamped,
        items: ["a"],
        done: false,
      },
      expected: {
        id: "t1",
        projectId: "default",
        kind: "task",
        title: "New",
        lastRunAt: stamped,
        items: ["a"],
        done: false,
      },
    },
    {
      label: "a list keeps every stored field",
      door: { id: "l1", projectId: "default", kind: "list", title: "Old", items: [{ text: "x", done: true }] },
      expected: { id: "l1", projectId: "default", kind: "list", title: "New", items: [{ text: "x", done: true }] },
    },
    {
      label: "a link keeps fields the editor does not know and its last run",
      door: {
        id: "k1",
        projectId: "default",
        kind: "link",
        title: "Old",
        target: "~/x",
        lastRunAt: stamped,
        pinned: true,
      },
      expected: {
        id: "k1",
        projectId: "default",
        kind: "link",
        title: "New",
        target: "~/x",
        lastRunAt: stamped,
        pinned: true,
      },
    },
    {
      label: "a script with retries cleared loses its retry record",
      door: {
        id: "s1",
        projectId: "default",
        kind: "script",
        title: "Old",
        file: "~/gone.mjs",
        retry: { count: 2, delay: "5s" },
      },
      clearRetries: true,
      expected: { id: "s1", projectId: "default", kind: "script", title: "New", file: "~/gone.mjs" },
    },
  ])("$label", async ({ door, expected, clearRetries }) => {
    const { user, doorStore, overlays } = await open({ door: door as Door }, { doors: [door as Door] });
    expect(screen.getByRole("dialog", { name: "Edit Old" })).toBeTruthy();
    for (const radio of screen.getAllByRole("radio"))
      expect(radio.hasAttribute("disabled")).toBe(radio.getAttribute("value") !== door.kind);
    if (clearRetries) await retype(user, "Retries on failure", "0");
    await retype(user, "Name", "New");
    await submit(user, "Save door");
    const saved = doorStore.getDocument().doors.find((d) => d.id === door.id);
    expect(saved).toEqual(expected);
    expect(overlays.overlays.getState().doorDialog).toBeNull();
    expect(host.writes.filter((w) => !w.path.endsWith("doors.json"))).toEqual([]);
  });

  it("opens odd records from a hand-edited file without throwing and saves what it cannot edit unchanged", async () => {
    const odd = {
      id: "o1",
      projectId: "default",
      kind: "launch",
      title: "Odd",
      retry: { count: "3" },
      webhooks: "none",
      steps: [null, { id: "x", kind: "docker", image: "pg" }, { id: "y", kind: "url", url: "http://localhost:1" }],
    } as unknown as Door;
    const { user, doorStore } = await open({ door: odd }, { doors: [odd] });
    expect(screen.getByRole("combobox", { name: "Step 1 type" })).toHaveProperty("value", "docker");
    await submit(user, "Save door");
    expect(doorStore.getDocument().doors[0]).toEqual({
      id: "o1",
      projectId: "default",
      kind: "launch",
      title: "Odd",
      steps: [
        { id: "x", kind: "docker", image: "pg" },
        { id: "y", kind: "url", url: "http://localhost:1" },
      ],
    });
  });

  it("edits a door of a kind outside the table, with a title that is not text, as its name only", async () => {
    const odd = {
      id: "z1",
      projectId: "default",
      kind: "kanban",
      title: { text: "Board" },
      columns: 3,
    } as unknown as Door;
    const { user, doorStore } = await open({ door: odd }, { doors: [odd] });
    expect(screen.getAllByRole("radio").every((radio) => radio.hasAttribute("disabled"))).toBe(true);
    await retype(user, "Name", "Board 2");
    await submit(user, "Save door");
    expect(doorStore.getDocument().doors[0]).toEqual({ ...odd, title: "Board 2" });
  });

  it("keeps a last run stamped while the dialog was open", async () => {
    const door: Door = { id: "n1", projectId: "default", kind: "note", title: "Old", text: "" };
    const { user, doorStore } = await open({ door }, { doors: [door] });
    doorStore.markRun("n1");
    await submit(user, "Save door");
    expect(doorStore.getDocument().doors.find((d) => d.id === "n1")?.lastRunAt).toEqual(expect.any(Number));
  });

  it("says so, and stays open, when the door was removed meanwhile", async () => {
    const door: Door = { id: "n1", projectId: "default", kind: "note", title: "Old", text: "" };
    const { user, doorStore, overlays, toasts } = await open({ door }, { doors: [door] });
    doorStore.removeDoor("n1");
    await retype(user, "Note", "kept");
    await submit(user, "Save door");
    expect(toasts.toasts.getState().map((t) => t.text)).toEqual([
      "“Old” is no longer in the data file (it was removed meanwhile); nothing was saved.",
    ]);
    expect(doorStore.getDocument().doors).toEqual([]);
    expect(overlays.overlays.getState().doorDialog).not.toBeNull();
    expect(field("Note")).toHaveProperty("value", "kept");
  });

  it("deletes on the second press and goes to the project page", async () => {
    const door: Door = { id: "n1", projectId: "default", kind: "note", title: "Old", text: "" };
    const { user, doorStore, overlays } = await open({ door }, { doors: [door] });
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(doorStore.getDocument().doors.some((d) => d.id === "n1")).toBe(true);
    await user.click(screen.getByRole("button", { name: "Click again to delete" }));
    expect(doorStore.getDocument().doors.some((d) => d.id === "n1")).toBe(false);
    expect(overlays.overlays.getState().doorDialog).toBeNull();
    expect(window.location.hash).toBe("#/p/default");
  });

  it("opens an edited flow in the builder from its link", async () => {
    const door: Door = { id: "f1", projectId: "default", kind: "flow", title: "Old", file: `${SCRIPTS}/old.mjs` };
    const { user, overlays } = await open({ door }, { doors: [door] });
    expect(field("Flow file")).toHaveProperty("readOnly", true);
    await user.click(within(screen.getByRole("dialog")).getByRole("link", { name: "Open in the builder" }));
    expect(overlays.overlays.getState().doorDialog).toBeNull();
    expect(window.location.hash).toBe("#/flow/f1");
  });
});

describe("a new script's file", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());
  // The host is asked whether the file is there once the field has stopped changing.
  const settle = () => act(() => vi.advanceTimersByTimeAsync(FILE_LOOK_DELAY_MS));
  const submitText = () => screen.getByRole("button", { name: /^(Create & edit script|Edit script)$/ }).textContent;

  it("follows the name until the person edits it; then typing the name leaves it as they made it", async () => {
    const { user } = await open();
    await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    await user.type(field("Name"), "Ab");
    expect(field("Script file")).toHaveProperty("value", `${SCRIPTS}/ab.mjs`);
    await user.type(field("Script file"), "x");
    await user.type(field("Name"), "cd");
    expect(field("Script file")).toHaveProperty("value", `${SCRIPTS}/ab.mjsx`);
    await user.clear(field("Script file"));
    await user.type(field("Name"), "e");
    expect(field("Script file")).toHaveProperty("value", "");
  });

  it.each<{ label: string; there: string | null; typed?: string; picked?: string; button: string; file: string }>([
    {
      label: "named after the door, there already",
      there: `${SCRIPTS}/seed.mjs`,
      button: "Create & edit script",
      file: `${SCRIPTS}/seed.mjs`,
    },
    {
      label: "typed, there already",
      there: "/home/me/tools/seed.mjs",
      typed: "/home/me/tools/seed.mjs",
      button: "Edit script",
      file: "/home/me/tools/seed.mjs",
    },
    {
      label: "typed from the home folder, there already",
      there: "/home/me/tools/seed.mjs",
      typed: "~/tools/seed.mjs",
      button: "Edit script",
      file: "~/tools/seed.mjs",
    },
    {
      label: "typed, not there",
      there: null,
      typed: "/home/me/tools/new.mjs",
      button: "Create & edit script",
      file: "/home/me/tools/new.mjs",
    },
    {
      label: "picked",
      there: "/home/me/tools/seed.mjs",
      picked: "/home/me/tools/seed.mjs",
      button: "Edit script",
      file: "/home/me/tools/seed.mjs",
    },
  ])(
    "a file $label: the button says $button, and a file there is left as it is",
    async ({ there, typed, picked, button, file }) => {
      const { user, added } = await open();
      if (there) host.files.set(there, "console.log(1);\n");
      await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
      if (typed) await retype(user, "Script file", typed);
      if (picked) {
        vi.mocked(host.bridge.pickPath).mockResolvedValueOnce(picked);
        await user.click(screen.getByRole("button", { name: "Existing…" }));
        await screen.findByDisplayValue(picked);
      }
      await user.type(field("Name"), "Seed");
      await settle();
      expect(submitText()).toBe(button);
      await submit(user, button);
      await waitFor(() => expect(added()).toHaveLength(1));
      expect(added()[0]).toMatchObject({ kind: "script", title: "Seed", file });
      if (there) expect(host.files.get(there)).toBe("console.log(1);\n");
      else expect(host.files.get(file)).toContain("Seed");
      expect(window.location.hash).toBe(`#/script/${added()[0]!.id}`);
    },
  );

  it("says what the file field now names: a file that is there, then one that is not", async () => {
    const { user } = await open();
    host.files.set("/home/me/tools/seed.mjs", "x");
    await screen.findByDisplayValue(`${SCRIPTS}/script.mjs`);
    await retype(user, "Script file", "/home/me/tools/seed.mjs");
    await settle();
    expect(submitText()).toBe("Edit script");
    await user.type(field("Script file"), "2");
    expect(submitText()).toBe("Create & edit script");
    await settle();
    expect(submitText()).toBe("Create & edit script");
  });
});
