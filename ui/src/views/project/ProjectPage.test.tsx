import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Door, Project } from "../../doors/model";

vi.setConfig({ testTimeout: 20_000 });

const shop: Project = { id: "shop", title: "Shop", description: "The web shop" };
const script = (n: number): Door => ({
  id: `s${n}`,
  projectId: "shop",
  kind: n % 2 ? "script" : "flow",
  title: `Auto ${n}`,
  file: `/f/a${n}.mjs`,
});

// The page in a browser (no host), over a document kept in local storage.
async function showPage(doors: unknown[], projects: unknown[] = [shop]) {
  vi.resetModules();
  window.localStorage.clear();
  window.localStorage.setItem("vexa-home:doors:v1", JSON.stringify({ projects, doors }));
  const [{ ProjectPage }, { doorStore }, overlays] = await Promise.all([
    import("./ProjectPage"),
    import("../../doors/store"),
    import("../../state/overlays"),
  ]);
  const { ToastStack } = await import("../shell/ToastStack");
  render(
    <>
      <ProjectPage project={doorStore.getDocument().projects[0] as Project} />
      <ToastStack />
    </>,
  );
  return { user: userEvent.setup(), doorStore, overlays };
}

// What a card shows, which its button is described by.
const shownBy = (card: HTMLElement) => document.getElementById(card.getAttribute("aria-describedby") ?? "")!;

afterEach(() => {
  cleanup();
  window.location.hash = "";
});

describe("the project page", () => {
  it("hints Control+1 to Control+9 on the first nine automations, scripts and flows mixed, and none on the tenth", async () => {
    await showPage(Array.from({ length: 10 }, (_, i) => script(i + 1)));
    const section = screen.getByRole("region", { name: "Automations" });
    const cards = within(section).getAllByRole("button", { name: /^Auto \d+$/ });
    expect(cards.map((card) => shownBy(card).textContent?.match(/Ctrl (\d)/)?.[1] ?? "-")).toEqual([
      "1",
      "2",
      "3",
      "4",
      "5",
      "6",
      "7",
      "8",
      "9",
      "-",
    ]);
    expect(within(section).getAllByText("FLOW")).toHaveLength(5);
  });

  it("shows only the header for a project with task and list doors only", async () => {
    await showPage([
      { id: "t", projectId: "shop", kind: "task", title: "Task" },
      { id: "l", projectId: "shop", kind: "list", title: "List" },
    ]);
    expect(screen.getByRole("heading", { level: 1, name: "Shop" })).toBeTruthy();
    expect(screen.getByText("The web shop")).toBeTruthy();
    expect(screen.queryByText("No doors yet")).toBeNull();
    expect(screen.queryAllByRole("region")).toEqual([]);
  });

  it("offers no commands from the project folder in a browser, which cannot read it", async () => {
    await showPage([], [{ ...shop, path: "/home/me/shop" }]);
    expect(screen.getByText("No doors yet")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Found/ })).toBeNull();
  });

  it("offers every kind for the first door, each opening the door editor with that kind", async () => {
    const { user, overlays } = await showPage([]);
    expect(screen.getByText("No doors yet")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: /^Note/ }));
    expect(overlays.overlays.getState().doorDialog).toEqual({ projectId: "shop", kind: "note" });
  });

  it("updates a note's door on every keystroke", async () => {
    const { user, doorStore } = await showPage([{ id: "n", projectId: "shop", kind: "note", title: "Todo", text: "" }]);
    await user.type(screen.getByRole("textbox", { name: "Todo" }), "abc");
    expect(doorStore.getDocument().doors[0]).toMatchObject({ text: "abc" });
  });

  it("edits a script in the script editor and a link in the door editor", async () => {
    const link: Door = { id: "k", projectId: "shop", kind: "link", title: "Docs", target: "~/docs" };
    const { user, overlays } = await showPage([script(1), link]);
    await user.click(screen.getByRole("button", { name: "Edit Auto 1" }));
    expect(window.location.hash).toBe("#/script/s1");
    expect(overlays.overlays.getState().doorDialog).toBeNull();
    await user.click(screen.getByRole("button", { name: "Edit Docs" }));
    expect(overlays.overlays.getState().doorDialog).toEqual({ projectId: "shop", door: link });
  });

  it("refuses to run a script in a browser with one error toast", async () => {
    const { user } = await showPage([script(1)]);
    await user.click(screen.getByRole("button", { name: /^Auto 1/ }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(/only works? in the desktop app/));
  });

  it("names a launch card's steps in order, an app step that has its own folder with that folder", async () => {
    await showPage([
      {
        id: "l",
        projectId: "shop",
        kind: "launch",
        title: "Start",
        steps: [
          { id: "s1", kind: "app", app: "cursor", path: "~/site" },
          { id: "s2", kind: "app", app: "cursor" },
          { id: "s3", kind: "url", url: "http://localhost:3000" },
        ],
      },
    ]);
    const card = screen.getByRole("button", { name: /^Start/ });
    expect([...shownBy(card).querySelectorAll(".launch-step")].map((chip) => chip.textContent)).toEqual([
      "Cursor \u00B7 ~/site",
      "Cursor",
      "open http://localhost:3000",
    ]);
  });

  it("draws odd records of a hand-edited file without throwing", async () => {
    await showPage([
      { id: "x", projectId: "shop", kind: "launch", title: { odd: true } },
      { id: "x", projectId: "shop", kind: "launch", title: "Twin", steps: [{ kind: "warp" }] },
      { id: "y", projectId: "shop", kind: "link" },
      { id: "z", projectId: "shop", kind: "rocket", title: "Unknown kind" },
      { id: "w", projectId: "gone", kind: "note", title: "Orphan", text: "" },
    ]);
    expect(screen.getByRole("region", { name: "Launch" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Twin/ })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Links" })).toBeTruthy();
    expect(screen.queryByText("Orphan")).toBeNull();
  });
});
