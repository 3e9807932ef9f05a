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
  const [frame, store, overlays] = await Promise.all([
    import("./AppFrame"),
    import("../../doors/store"),
    import("../../state/overlays"),
  ]);
  await store.doorStore.loadDataFile();
  return { ...frame, ...overlays };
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

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  app?.closeOverlays();
  delete window.__VEXA_HOST__;
  delete (window as { matchMedia?: unknown }).matchMedia;
});

describe("the run drawer of a narrow window", () => {
  it("opens by itself on a run from a card, keeping focus on the card, and never closes by itself", async () => {
    const user = await start(960);
    expect(drawer()).toBeNull();
    expect(runsButton().getAttribute("aria-expanded")).toBe("false");
    const card = screen.getByRole("button", { name: "Deploy" });
    await user.click(card);
    await waitFor(() => expect(host.processes).toHaveLength(1));
    expect(panel()?.textContent).toContain("Deploy");
    expect(document.activeElement).toBe(card);
    expect(runsButton().getAttribute("aria-label")).toBe("Runs, 1 live");

    await user.click(screen.getByText(/^\$ node/));
    host.exit(0);
    await waitFor(() => expect(panel()?.textContent).toContain("Last run"));
    expect(drawer()).not.toBeNull();
    expect(runsButton().getAttribute("aria-label")).toBe("Runs");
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
