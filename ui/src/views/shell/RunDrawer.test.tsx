import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Door, Project } from "../../doors/model";
import { APP_DATA, createFakeHost, type FakeHost } from "../../test/fakeHost";

// Each test loads the modules afresh, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let host: FakeHost;
let app: Awaited<ReturnType<typeof loadApp>>;

const shop: Project = { id: "shop", title: "Shop", path: "/home/me/shop" };
const doors: Door[] = [
  { id: "deploy", projectId: "shop", kind: "script", title: "Deploy", file: "/home/me/deploy.mjs" },
  { id: "build", projectId: "shop", kind: "script", title: "Build", file: "/home/me/build.mjs" },
];

// A window `width` px wide, as the style sheet's media queries see it (1 rem = 16 px).
function setWindowWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
  window.matchMedia = (query: string) => {
    const min = /min-width:\s*([\d.]+)rem/.exec(query);
    return {
      matches: min ? width >= Number(min[1]) * 16 : false,
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    } as unknown as MediaQueryList;
  };
}

async function loadApp() {
  vi.resetModules();
  host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  host.files.set(`${APP_DATA}/doors.json`, JSON.stringify({ version: 1, projects: [shop], doors }));
  const [frame, store, overlays, activate] = await Promise.all([
    import("./AppFrame"),
    import("../../doors/store"),
    import("../../state/overlays"),
    import("../../run/activate"),
  ]);
  await store.doorStore.loadDataFile();
  return { ...frame, ...overlays, ...activate };
}

async function start(width: number) {
  setWindowWidth(width);
  window.location.hash = "#/p/shop";
  app = await loadApp();
  render(<app.AppFrame />);
  return userEvent.setup();
}

const drawer = () => document.getElementById("run-drawer");
const panel = () => screen.queryByRole("complementary", { name: "Run output" });
const runsButton = () => screen.getByRole("button", { name: /^Runs/ });
const page = () => document.querySelector(".app-page")!;
const column = () => document.querySelector<HTMLElement>(".run-column");
const searchField = () => screen.queryByRole("textbox", { name: "Search the log" });

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  app?.closeOverlays();
  delete window.__VEXA_HOST__;
  delete (window as { matchMedia?: unknown }).matchMedia;
});

describe("the run drawer of a narrow window", () => {
  it("opens by itself on a run from a card over the whole page, which takes no focus then, and never closes by itself", async () => {
    const user = await start(960);
    expect(drawer()).toBeNull();
    expect(page().hasAttribute("inert")).toBe(false);
    expect(runsButton().getAttribute("aria-expanded")).toBe("false");
    const card = screen.getByRole("button", { name: "Deploy" });
    await user.click(card);
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(panel()?.textContent).toContain("Deploy");
    // The page under the drawer is inert: the focus moves to the drawer itself, not to one of its controls.
    expect(page().hasAttribute("inert")).toBe(true);
    expect(document.activeElement).toBe(drawer());
    expect(runsButton().getAttribute("aria-label")).toBe("Runs, 1 live");

    await user.click(screen.getByText(/^\$ node/));
    host.exit(0);
    await waitFor(() => expect(panel()?.textContent).toContain("Last run"));
    expect(drawer()).not.toBeNull();
    expect(runsButton().getAttribute("aria-label")).toBe("Runs");
    // Closed, it gives the page and the focus back.
    await user.keyboard("{Escape}");
    expect(drawer()).toBeNull();
    expect(page().hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(card);
  });

  it("opens by itself when the launcher picks a door that is running", async () => {
    const user = await start(960);
    await user.click(screen.getByRole("button", { name: "Deploy" }));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    await user.keyboard("{Escape}");
    expect(drawer()).toBeNull();
    await user.keyboard("{Control>}k{/Control}");
    await user.type(screen.getByRole("combobox", { name: "Search doors" }), "deploy{Enter}");
    await waitFor(() => expect(drawer()).not.toBeNull());
    expect(host.processes).toHaveLength(1);
  });

  it("Escape closes a dialog over the drawer first, then the drawer; the page stays", async () => {
    const user = await start(960);
    await user.keyboard("{Control>}1{/Control}");
    await waitFor(() => expect(drawer()).not.toBeNull());
    app.openDoorDialog({ projectId: "shop" });
    await screen.findByRole("dialog");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(drawer()).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(drawer()).toBeNull();
    expect(window.location.hash).toBe("#/p/shop");
  });

  it("the header button and Control+J open it with focus inside; closing gives focus back", async () => {
    const user = await start(960);
    await user.click(runsButton());
    expect(drawer()).not.toBeNull();
    expect(drawer()?.contains(document.activeElement)).toBe(true);
    expect(panel()?.textContent).toContain("Click a project opener or a script");
    await user.click(screen.getByRole("button", { name: "Close run output" }));
    expect(drawer()).toBeNull();
    expect(document.activeElement).toBe(runsButton());

    const settings = screen.getByRole("button", { name: "Settings" });
    settings.focus();
    await user.keyboard("{Control>}j{/Control}");
    expect(drawer()?.contains(document.activeElement)).toBe(true);
    await user.keyboard("{Control>}j{/Control}");
    expect(drawer()).toBeNull();
    expect(document.activeElement).toBe(settings);
  });

  it("a press outside closes it, except on the header button, which toggles it", async () => {
    const user = await start(960);
    await user.click(runsButton());
    await user.click(runsButton());
    expect(drawer()).toBeNull();
    await user.click(runsButton());
    await user.click(screen.getByRole("heading", { level: 1, name: "Shop" }));
    expect(drawer()).toBeNull();
  });

  it("opens on other pages too", async () => {
    const user = await start(960);
    window.location.hash = "#/settings";
    await screen.findByRole("heading", { level: 1, name: "How doors work" });
    await user.keyboard("{Control>}j{/Control}");
    expect(panel()).not.toBeNull();
  });
});

describe("the run panel's keys from anywhere in the window", () => {
  // Where the focus is when the keys are pressed: each leaves a finished run of "Deploy" shown.
  const places = [
    {
      place: "after a click on a card",
      width: 1360,
      go: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByRole("button", { name: "Deploy" }));
        await waitFor(() => expect(host.processes).toHaveLength(1));
        host.exit(0);
      },
    },
    {
      place: "with nothing focused",
      width: 1360,
      go: async () => {
        void app.activateDoor(doors[0]!, shop);
        await waitFor(() => expect(host.processes).toHaveLength(1));
        host.exit(0);
        (document.activeElement as HTMLElement | null)?.blur();
      },
    },
    {
      place: "with the drawer just opened by a run",
      width: 960,
      go: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByRole("button", { name: "Deploy" }));
        await waitFor(() => expect(drawer()).not.toBeNull());
        host.exit(0);
      },
    },
  ];

  it.each(places)("Control+F searches the shown run and Control+R restarts it, $place", async ({ width, go }) => {
    const user = await start(width);
    await go(user);
    await waitFor(() => expect(panel()?.textContent).toContain("Last run"));
    await user.keyboard("{Control>}f{/Control}");
    expect(document.activeElement).toBe(searchField());
    await user.keyboard("{Escape}");
    expect(searchField()).toBeNull();
    await user.keyboard("{Control>}r{/Control}");
    await waitFor(() => expect(host.processes).toHaveLength(2));
    expect(host.processes[1]!.env?.DOOR_FILE).toBe("/home/me/deploy.mjs");
  });

  it("Control+R restarts nothing while the panel shows all output, where no single run is shown", async () => {
    const user = await start(1360);
    await user.click(screen.getByRole("button", { name: "Deploy" }));
    await waitFor(() => expect(host.processes).toHaveLength(1));
    host.exit(0);
    await user.click(screen.getByRole("button", { name: /^Other runs/ }));
    await user.click(screen.getByRole("button", { name: "All output" }));
    await waitFor(() => expect(panel()?.querySelector("h2")?.textContent).toBe("All output"));
    const keys = new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(keys);
    expect(keys.defaultPrevented).toBe(true);
    await user.keyboard("{Control>}f{/Control}");
    expect(document.activeElement).toBe(searchField());
    expect(host.processes).toHaveLength(1);
  });

  it("Control+F opens the closed drawer with the search; not over a dialog, nor on the script editor's page", async () => {
    const user = await start(960);
    void app.activateDoor(doors[0]!, shop);
    await waitFor(() => expect(host.processes).toHaveLength(1));
    host.exit(0);
    await user.keyboard("{Escape}");
    expect(drawer()).toBeNull();
    await user.keyboard("{Control>}f{/Control}");
    expect(drawer()).not.toBeNull();
    expect(document.activeElement).toBe(searchField());
    await user.keyboard("{Escape}{Escape}");
    expect(drawer()).toBeNull();

    app.openDoorDialog({ projectId: "shop" });
    await screen.findByRole("dialog");
    await user.keyboard("{Control>}f{/Control}{Control>}r{/Control}");
    expect(drawer()).toBeNull();
    expect(host.processes).toHaveLength(1);
    app.closeOverlays();

    window.location.hash = "#/script/deploy";
    await screen.findByRole("heading", { level: 1, name: "Deploy" });
    const keys = new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(keys);
    expect(keys.defaultPrevented).toBe(false);
    expect(drawer()).toBeNull();
  });
});

describe("the run column's width", () => {
  const separator = () => screen.getByRole("separator", { name: "Width of the run output" });

  it.each([
    { width: 1360, starts: 544 },
    { width: 1100, starts: 320 },
  ])("starts at $starts px in a window $width px wide", async ({ width, starts }) => {
    await start(width);
    expect(column()?.style.width).toBe(`${starts}px`);
    expect(separator().getAttribute("aria-valuenow")).toBe(String(starts));
  });

  it("moves with the arrow keys between 320 px and 70% of the window, and is remembered", async () => {
    const user = await start(1360);
    separator().focus();
    await user.keyboard("{ArrowLeft}{ArrowLeft}");
    expect(column()?.style.width).toBe("576px");
    await user.keyboard("{End}{ArrowLeft}");
    expect(column()?.style.width).toBe("952px");
    await user.keyboard("{Home}{ArrowRight}");
    expect(column()?.style.width).toBe("320px");
    await user.keyboard("{Shift>}{ArrowLeft}{/Shift}");
    expect(column()?.style.width).toBe("384px");

    cleanup();
    await start(1360);
    expect(column()?.style.width).toBe("384px");
    cleanup();
    // A smaller window holds it within 70% of its width.
    localStorage.setItem("vexa-home:run-panel-width", "900");
    await start(1100);
    expect(column()?.style.width).toBe("770px");
  });
});

describe("the expanded run view", () => {
  it("takes the whole area under the header with Expand or Control+Shift+J, and gives it back with Collapse, Escape or the keys again", async () => {
    const user = await start(1360);
    void app.activateDoor(doors[0]!, shop);
    await waitFor(() => expect(host.processes).toHaveLength(1));
    const expanded = () => column()?.hasAttribute("data-expanded") ?? false;
    await user.click(screen.getByRole("button", { name: "Expand" }));
    expect(expanded()).toBe(true);
    expect(page().hasAttribute("inert")).toBe(true);
    await user.click(screen.getByRole("button", { name: "Collapse" }));
    expect(expanded()).toBe(false);
    expect(page().hasAttribute("inert")).toBe(false);

    await user.keyboard("{Control>}{Shift>}j{/Shift}{/Control}");
    expect(expanded()).toBe(true);
    expect(column()?.contains(document.activeElement)).toBe(true);
    await user.keyboard("{Escape}");
    expect(expanded()).toBe(false);
    await user.keyboard("{Control>}{Shift>}j{/Shift}{/Control}");
    await user.keyboard("{Control>}{Shift>}j{/Shift}{/Control}");
    expect(expanded()).toBe(false);
    expect(column()).not.toBeNull();
  });
});

describe("the run column of a wide window", () => {
  it("is on the project page as before; Control+J hides and shows it; no drawer, no header button", async () => {
    const user = await start(1360);
    expect(panel()).not.toBeNull();
    expect(screen.queryByRole("button", { name: /^Runs/ })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Deploy" }));
    await waitFor(() => expect(panel()?.textContent).toContain("Now running"));
    expect(drawer()).toBeNull();
    await user.keyboard("{Control>}j{/Control}");
    expect(panel()).toBeNull();
    await user.keyboard("{Control>}j{/Control}");
    expect(panel()).not.toBeNull();
    expect(panel()?.parentElement?.contains(document.activeElement)).toBe(true);
    await user.keyboard("{Escape}");
    expect(panel()).not.toBeNull();
  });
});
