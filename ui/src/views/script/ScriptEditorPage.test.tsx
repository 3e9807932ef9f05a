import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DataDocument } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 30_000 });

const FILE = "/home/me/code/shop/deploy.mjs";
const doc: DataDocument = {
  projects: [{ id: "shop", title: "Shop", path: "~/code/shop" }],
  doors: [
    { id: "d1", projectId: "shop", kind: "script", title: "Deploy", file: FILE },
    { id: "f1", projectId: "shop", kind: "flow", title: "Sync", file: "/home/me/sync.mjs" },
  ],
};

let host: FakeHost;

// Hash changes are told asynchronously; waiting for each keeps one test's change out of the next.
async function setHash(hash: string) {
  if (window.location.hash === hash || (hash === "" && window.location.hash === "")) return;
  const changed = new Promise((done) => window.addEventListener("hashchange", done, { once: true }));
  window.location.hash = hash;
  await changed;
}

async function open(
  doorId = "d1",
  { desktop = true, content = "console.log(1);\n" as string | null, unreadable = "" } = {},
) {
  vi.resetModules();
  await setHash(`#/script/${doorId}`);
  host = createFakeHost();
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify(doc));
  if (content !== null) host.files.set(FILE, content);
  if (unreadable) host.unreadable.set(FILE, unreadable);
  if (desktop) window.__VEXA_HOST__ = host.bridge;
  else delete window.__VEXA_HOST__;
  if (!desktop) localStorage.setItem("vexa-home:doors:v1", JSON.stringify(doc));
  const [{ ScriptEditorPage }, { doorStore }, toasts, registry] = await Promise.all([
    import("./ScriptEditorPage"),
    import("../../doors/store"),
    import("../../state/toasts"),
    import("../../run/registry"),
  ]);
  if (desktop) {
    await doorStore.loadDataFile();
    await registry.wireRunEvents();
  }
  const view = render(<ScriptEditorPage doorId={doorId} />);
  const shown = () => toasts.toasts.getState().map(({ text, kind }) => ({ text, kind }));
  return { user: userEvent.setup(), shown, registry, view };
}

const loaded = () => screen.findByRole("textbox", { name: "Script source" });
const source = () => screen.getByRole("textbox", { name: "Script source" }) as HTMLTextAreaElement;
const fileLine = () => screen.getByTitle(FILE).textContent;
const button = (name: string | RegExp) => screen.getByRole("button", { name });

afterEach(async () => {
  cleanup();
  localStorage.clear();
  delete window.__VEXA_HOST__;
  await setHash("");
});

describe("states and saving", () => {
  it("a missing file shows the blank template, not saved yet; Run writes it and then runs it", async () => {
    const { user } = await open("d1", { content: null });
    await waitFor(() => expect(source().value).toMatch(/^\/\/ Deploy\n/));
    expect(fileLine()).toBe(`${FILE} · not saved yet`);
    expect(button(/^Save/)).toHaveProperty("disabled", false);
    await user.click(button("Run · Ctrl ↵"));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(host.files.get(FILE)).toBe(source().value);
    expect(host.processes[0]).toMatchObject({ script: 'exec node "$DOOR_FILE"', env: { DOOR_FILE: FILE } });
    expect(fileLine()).toBe(`${FILE} · saved`);
  });

  it("editing shows unsaved changes; Control+S saves with a toast, even when nothing changed", async () => {
    const { user, shown } = await open();
    await loaded();
    expect(fileLine()).toBe(`${FILE} · saved`);
    expect(button(/^Save/)).toHaveProperty("disabled", true);
    await user.type(source(), "x");
    expect(fileLine()).toBe(`${FILE} · unsaved changes`);
    await user.keyboard("{Control>}s{/Control}");
    await loaded();
    expect(host.files.get(FILE)).toBe("console.log(1);\nx");
    await user.keyboard("{Control>}s{/Control}");
    await waitFor(() => expect(host.writes.filter((w) => w.path === FILE)).toHaveLength(2));
    expect(shown()).toEqual([
      { text: "Saved", kind: "info" },
      { text: "Saved", kind: "info" },
    ]);
    // The button saves without a toast.
    await user.type(source(), "y");
    await user.click(button(/^Save/));
    await waitFor(() => expect(host.files.get(FILE)).toBe("console.log(1);\nxy"));
    expect(shown()).toHaveLength(2);
  });

  it("Control+Enter saves and runs; when the write fails nothing runs and the text stays", async () => {
    const { user, shown } = await open();
    await loaded();
    await user.type(source(), "// more");
    host.unwritable.set(FILE, "Permission denied");
    await user.keyboard("{Control>}{Enter}{/Control}");
    await waitFor(() =>
      expect(shown()).toEqual([{ text: `Could not write ${FILE}.tmp: Permission denied`, kind: "error" }]),
    );
    expect(host.processes).toEqual([]);
    expect(fileLine()).toBe(`${FILE} · unsaved changes`);
    host.unwritable.clear();
    await user.keyboard("{Control>}{Enter}{/Control}");
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(host.files.get(FILE)).toBe("console.log(1);\n// more");
  });

  it("saves a file that vanished while the page was open back in its place", async () => {
    const { user } = await open();
    await loaded();
    host.files.delete(FILE);
    await user.type(source(), "z");
    await user.keyboard("{Control>}s{/Control}");
    await waitFor(() => expect(host.files.get(FILE)).toBe("console.log(1);\nz"));
  });

  it("reports a read failure with the host's message and keeps Loading…", async () => {
    const { shown } = await open("d1", { unreadable: "Is a directory" });
    await waitFor(() => expect(shown()).toEqual([{ text: `Could not read ${FILE}: Is a directory`, kind: "error" }]));
    expect(screen.getByText("Loading…")).toBeTruthy();
  });
});

describe("running", () => {
  it("shows Stop while the door's run is running, which stops that run", async () => {
    const { user, registry } = await open();
    await loaded();
    await user.click(button("Run · Ctrl ↵"));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    await user.click(button("Stop"));
    await waitFor(() => expect(host.killed).toEqual([host.processes[0]!.procId]));
    expect(registry.getRegistry().runs[0]!.status).toBe("stopped");
    expect(button("Run · Ctrl ↵")).toBeTruthy();
    const output = screen.getByRole("region", { name: "Output" });
    await waitFor(() => expect(output.textContent).toMatch(/just now · \d+msstopped/));
    expect(screen.getByRole("log").textContent).toContain(`$ node ${FILE}`);
  });

  it("opens the file in Cursor through the platform's opener, unsaved changes left alone", async () => {
    const { user } = await open();
    await loaded();
    await user.type(source(), "x");
    await user.click(button("Open in Cursor"));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(host.processes[0]!.env).toEqual({ DOOR_APP: "Cursor", DOOR_PATH: FILE });
    expect(host.processes[0]!.script).toContain('"Cursor") set -- cursor "$DOOR_PATH"');
    expect(host.processes[0]!.cwd).toBeUndefined();
    expect(host.files.get(FILE)).toBe("console.log(1);\n");
  });

  it.each([
    { label: "a missing program", code: 127, said: ["cursor: command not found"], toast: "cursor: command not found" },
    { label: "an opener that fails without a word", code: 1, said: [], toast: "exit code 1" },
    { label: "an opener that was stopped", code: null, said: [], toast: "the opener was stopped" },
    { label: "an opener that worked", code: 0, said: [], toast: null },
  ])("Open in Cursor with $label", async ({ code, said, toast }) => {
    const { user, shown } = await open();
    await loaded();
    await user.click(button("Open in Cursor"));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    const { procId } = host.processes[0]!;
    for (const line of said) host.emit("door://log", { procId, stream: "stderr", line });
    host.exit(code);
    const expected = toast === null ? [] : [{ text: `Could not open ${FILE} in Cursor: ${toast}`, kind: "error" }];
    await waitFor(() => expect(shown()).toEqual(expected));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shown()).toEqual(expected);
  });

  it("in a browser says where scripts are edited, and Run says it needs the desktop app", async () => {
    const { user, shown } = await open("d1", { desktop: false });
    expect(screen.getByText("Scripts can be edited and run in the desktop app.")).toBeTruthy();
    expect(screen.getByRole("log").textContent).toBe("Run the script to see its output.");
    await user.click(button("Run · Ctrl ↵"));
    await waitFor(() =>
      expect(shown()).toEqual([{ text: "Running scripts only works in the desktop app", kind: "error" }]),
    );
  });
});

describe("the text area", () => {
  it("Tab puts two spaces in place of the selection and the caret after them", async () => {
    const { user } = await open();
    await loaded();
    source().setSelectionRange(0, 7); // "console"
    source().focus();
    await user.keyboard("{Tab}");
    expect(source().value).toBe("  .log(1);\n");
    await waitFor(() => expect(source().selectionStart).toBe(2));
    expect(source().selectionEnd).toBe(2);
    expect(document.activeElement).toBe(source());
  });

  it("numbers every line in a gutter that scrolls with the text", async () => {
    const text = Array.from({ length: 500 }, (_, i) => `line ${i}`).join("\n");
    const { view } = await open("d1", { content: text });
    await waitFor(() => expect(source().value).toBe(text));
    const gutter = view.container.querySelector<HTMLElement>("[aria-hidden='true'] pre")!.parentElement!;
    expect(gutter.textContent!.split("\n")).toEqual(Array.from({ length: 500 }, (_, i) => String(i + 1)));
    source().scrollTop = 640;
    fireEvent.scroll(source());
    expect(gutter.scrollTop).toBe(640);
  });
});

describe("pages", () => {
  it("a flow door's id shows Script not found, whose button goes back to projects", async () => {
    const { user } = await open("f1");
    expect(screen.getByRole("heading", { name: "Script not found" })).toBeTruthy();
    await user.click(button("Back to projects"));
    expect(window.location.hash).toBe("#/");
  });

  it("the breadcrumb leads to the project, and Door settings opens the door editor", async () => {
    const { user } = await open();
    const overlays = await import("../../state/overlays");
    await user.click(screen.getByRole("button", { name: "Door settings" }));
    expect(overlays.overlays.getState().doorDialog).toEqual({ projectId: "shop", door: doc.doors[0] });
    await user.click(button("Shop"));
    await waitFor(() => expect(window.location.hash).toBe("#/p/shop"));
  });
});

describe("unsaved changes", () => {
  // The held change never reaches other listeners; the question shows instead.
  const leaveFor = async (hash: string) => {
    window.location.hash = hash;
    await screen.findByRole("dialog", { name: "Unsaved changes" });
  };

  it("asks before leaving: keep editing stays, discarding leaves, and the route never sees the held change", async () => {
    const { user } = await open();
    await loaded();
    await user.type(source(), "x");
    const routeSeen = vi.fn();
    window.addEventListener("hashchange", routeSeen);
    await leaveFor("#/settings");
    expect(window.location.hash).toBe("#/script/d1");
    expect(routeSeen).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Keep editing" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(source().value).toBe("console.log(1);\nx");

    await leaveFor("#/settings");
    await user.click(screen.getByRole("button", { name: "Discard changes" }));
    await waitFor(() => expect(window.location.hash).toBe("#/settings"));
    expect(host.files.get(FILE)).toBe("console.log(1);\n");
    window.removeEventListener("hashchange", routeSeen);
  });

  it("Save and leave writes the text first", async () => {
    const { user } = await open();
    await loaded();
    await user.type(source(), "x");
    await leaveFor("#/p/shop");
    await user.click(screen.getByRole("button", { name: "Save and leave" }));
    await waitFor(() => expect(window.location.hash).toBe("#/p/shop"));
    expect(host.files.get(FILE)).toBe("console.log(1);\nx");
  });

  it("asks the webview before the window closes, only while dirty", async () => {
    const { user } = await open();
    await loaded();
    const close = () => window.dispatchEvent(new Event("beforeunload", { cancelable: true }));
    expect(close()).toBe(true);
    await user.type(source(), "x");
    expect(close()).toBe(false);
  });
});
