import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, LaunchDoor, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

vi.setConfig({ testTimeout: 20_000 });

const FOLDER = "/home/me/web";
const web: Project = { id: "web", title: "Web", path: FOLDER };
const lintDoor: LaunchDoor = {
  id: "lint",
  projectId: "web",
  kind: "launch",
  title: "Lint",
  steps: [{ id: "s", kind: "shell", cmd: " make lint " }],
};

let host: FakeHost;
let app: Awaited<ReturnType<typeof loadApp>>;

async function loadApp(doors: Door[]) {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects: [web], doors }));
  const [frame, store, overlays] = await Promise.all([
    import("../shell/AppFrame"),
    import("../../doors/store"),
    import("../../state/overlays"),
  ]);
  await store.doorStore.loadDataFile();
  return { ...frame, ...store, ...overlays };
}

async function start(doors: Door[] = [lintDoor]) {
  window.location.hash = "#/p/web";
  app = await loadApp(doors);
  render(<app.AppFrame />);
  return userEvent.setup();
}

const row = (name: RegExp) => screen.getByRole("checkbox", { name });
const launchDoors = () => app.doorStore.getDocument().doors.filter((d): d is LaunchDoor => d.kind === "launch");

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  app?.closeOverlays();
  delete window.__VEXA_HOST__;
});

function projectFiles() {
  host.files.set(`${FOLDER}/package.json`, JSON.stringify({ scripts: { dev: "vite" } }));
  host.files.set(`${FOLDER}/Makefile`, ".PHONY: test lint\ntest:\n\tgo test ./...\nlint:\n\tgolangci-lint run\n");
  host.files.set(`${FOLDER}/Procfile`, "worker: node worker.js\n");
}

describe("commands found in the project folder", () => {
  it("offers them grouped by file, adds the chosen ones as openers after the others, and shows them as added", async () => {
    const user = await start();
    projectFiles();
    act(() => void window.dispatchEvent(new Event("focus")));
    await user.click(await screen.findByRole("button", { name: "Found 4 commands" }));

    const dialog = screen.getByRole("dialog", { name: "Commands found in Web" });
    const groups = within(dialog).getAllByRole("group");
    expect(groups.map((g) => [g.querySelector("legend")?.textContent, g.querySelectorAll("input").length])).toEqual([
      ["package.json", 1],
      ["Makefile", 2],
      ["Procfile", 1],
    ]);
    expect(row(/^dev/).closest("label")?.textContent).toBe("devnpm run devkeeps running · localhost:5173");
    expect(row(/^lint/)).toMatchObject({ checked: true, disabled: true });
    expect(row(/^lint/).closest("label")?.textContent).toMatch(/added$/);
    const add = within(dialog).getByRole("button", { name: "Add 0 doors" });
    expect(add).toHaveProperty("disabled", true);

    await user.click(row(/^dev/));
    expect(within(dialog).getByRole("button", { name: "Add 1 door" })).toBeTruthy();
    await user.click(row(/^test/));
    await user.click(within(dialog).getByRole("button", { name: "Add 2 doors" }));

    expect(screen.queryByRole("dialog")).toBeNull();
    expect(launchDoors().map(({ title, steps }) => ({ title, steps }))).toEqual([
      { title: "Lint", steps: lintDoor.steps },
      {
        title: "dev",
        steps: [{ id: expect.any(String), kind: "shell", cmd: "npm run dev", background: true, waitPort: 5173 }],
      },
      { title: "test", steps: [{ id: expect.any(String), kind: "shell", cmd: "make test" }] },
    ]);

    await user.click(screen.getByRole("button", { name: "Found 4 commands" }));
    for (const name of [/^dev/, /^test/, /^lint/]) expect(row(name)).toMatchObject({ checked: true, disabled: true });
    expect(row(/^worker/)).toMatchObject({ checked: false, disabled: false });
    await user.click(row(/^worker/));
    await user.click(screen.getByRole("button", { name: "Add 1 door" }));
    expect(launchDoors().map((d) => d.title)).toEqual(["Lint", "dev", "test", "worker"]);
  });

  it("ticks a Procfile entry and a package.json script of the same command each on its own, as services", async () => {
    const user = await start([]);
    host.files.set(`${FOLDER}/package.json`, JSON.stringify({ scripts: { dev: "vite" } }));
    host.files.set(`${FOLDER}/Procfile`, "web: npm run dev\nworker: node worker.js\n");
    act(() => void window.dispatchEvent(new Event("focus")));
    await user.click(await screen.findByRole("button", { name: "Found 3 commands" }));
    const [script, web, worker] = screen.getAllByRole("checkbox");
    expect(worker!.closest("label")?.textContent).toBe("workernode worker.jskeeps running");

    await user.click(web!);
    expect([script, web, worker].map((box) => (box as HTMLInputElement).checked)).toEqual([false, true, false]);
    expect(screen.getByRole("button", { name: "Add 1 door" })).toBeTruthy();
    await user.click(worker!);
    await user.click(screen.getByRole("button", { name: "Add 2 doors" }));
    expect(launchDoors().map(({ title, steps }) => [title, steps[0]])).toEqual([
      ["web", { id: expect.any(String), kind: "shell", cmd: "npm run dev", background: true }],
      ["worker", { id: expect.any(String), kind: "shell", cmd: "node worker.js", background: true }],
    ]);
  });

  it("sits beside the kinds of an empty page, says one command in the singular and lists what it skipped", async () => {
    const user = await start([]);
    host.files.set(`${FOLDER}/Procfile`, "web: node server.js\n");
    host.files.set(`${FOLDER}/package.json`, "{ broken");
    act(() => void window.dispatchEvent(new Event("focus")));
    const firstDoor = screen.getByText("No doors yet").parentElement!;
    await user.click(await within(firstDoor).findByRole("button", { name: "Found 1 command" }));
    expect(row(/^web/).closest("label")?.textContent).toBe("webnode server.jskeeps running");
    expect(screen.getByText(new RegExp(`^Could not parse ${FOLDER}/package.json: `))).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(app.doorStore.getDocument().doors).toEqual([]);
  });

  it("shows long names and names with control characters cut, and stores them as they are", async () => {
    const long = "n".repeat(10_000);
    const user = await start([]);
    host.files.set(`${FOLDER}/package.json`, JSON.stringify({ scripts: { [long]: "x", "be\u0007ll": "y" } }));
    act(() => void window.dispatchEvent(new Event("focus")));
    await user.click(await screen.findByRole("button", { name: "Found 2 commands" }));
    const longRow = screen.getAllByRole("checkbox")[0]!;
    expect(longRow.closest("label")!.querySelector(".found-name")!.textContent).toBe(`${"n".repeat(200)}…`);
    await user.click(longRow);
    await user.click(row(/^be\u0007ll/));
    await user.click(screen.getByRole("button", { name: "Add 2 doors" }));
    expect(launchDoors().map((d) => [d.title, d.steps[0]?.kind === "shell" && d.steps[0].cmd])).toEqual([
      [long, `npm run ${long}`],
      ["be\u0007ll", "npm run 'be\u0007ll'"],
    ]);
  });

  it("looks again when the folder changes and offers nothing where nothing is found", async () => {
    await start([]);
    await waitFor(() => expect(host.bridge.invoke).toHaveBeenCalledWith("list_folder", { path: FOLDER }));
    expect(screen.queryByRole("button", { name: /^Found/ })).toBeNull();
    host.files.set("/home/me/api/Makefile", "run:\n");
    act(() => app.doorStore.updateProject({ ...web, path: "/home/me/api" }));
    expect(await screen.findByRole("button", { name: "Found 1 command" })).toBeTruthy();
  });
});
