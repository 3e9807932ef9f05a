import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addRun,
  appendLog,
  clearFinishedRuns,
  getRegistry,
  updateRun,
  type Run,
  type RunStep,
} from "../../run/registry";
import { doorStore } from "../../doors/store";
import { LOG_TIMES_KEY } from "../../state/logTimes";
import { LOG_WRAP_KEY } from "../../state/logWrap";
import { requestLogSearch, runPanel } from "../../state/runPanel";
import { RunPanel } from "./RunPanel";
import { StepRow } from "./StepRow";

const restartRun = vi.hoisted(() => vi.fn(async (_runId: string) => undefined));
vi.mock("../../run/restart", async (actual) => ({
  ...(await actual<typeof import("../../run/restart")>()),
  restartRun,
}));

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);

// The clocks and the animation frames are fake; userEvent's own pauses run on real timers.
beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date", "performance", "requestAnimationFrame", "cancelAnimationFrame"] });
});

afterEach(() => {
  cleanup();
  // Empty the registry through its own operations.
  for (const run of getRegistry().runs) updateRun(run.id, (r) => ({ ...r, status: "done" }));
  clearFinishedRuns();
  for (const door of doorStore.getDocument().doors) doorStore.removeDoor(door.id);
  for (const project of doorStore.getDocument().projects) doorStore.removeProject(project.id);
  localStorage.clear();
  vi.useRealTimers();
});

// The id of the door of project "p" with this title, added when there is none.
function doorOf(title: string, projectId = "p"): string {
  const { projects, doors } = doorStore.getDocument();
  if (!projects.some((project) => project.id === projectId)) doorStore.addProject({ title: projectId.toUpperCase() });
  const found = doors.find((door) => door.title === title && door.projectId === projectId);
  return found?.id ?? doorStore.addDoor({ projectId, kind: "script", title, file: `~/${title}.mjs` }).id;
}

const run = (id: string, status: Run["status"] = "done", extra: Partial<Run> = {}): Run => ({
  id,
  doorId: extra.doorId ?? doorOf(`Run ${id}`),
  title: `Run ${id}`,
  subtitle: `scripts/${id}.mjs`,
  status,
  steps: [],
  log: [],
  startedAt: NOW - 60_000,
  attempt: 1,
  attempts: 1,
  ...extra,
});

const user = () => userEvent.setup();
const panel = () => screen.getByRole("complementary", { name: "Run output" });
const heading = () => within(panel()).getAllByRole("heading")[0]!.textContent;
const switcher = () => within(panel()).getByRole("button", { name: /^Other runs/ });
const row = (name: RegExp) =>
  within(within(panel()).getByRole("list", { name: "Services" })).getByRole("button", { name });
// Opens the list of other runs and reads it.
async function otherRuns() {
  if (switcher().getAttribute("aria-expanded") !== "true") await user().click(switcher());
  const list = within(panel()).queryByRole("list", { name: "Services" });
  return list
    ? within(list)
        .getAllByRole("listitem")
        .map((item) => item.textContent)
    : [];
}

it("with no run shows only its heading and the hint", () => {
  render(<RunPanel />);
  expect(panel().textContent).toBe("RunsClick a project opener or a script and its steps and output show up here.");
  expect(within(panel()).queryAllByRole("button")).toEqual([]);
});

describe("the head", () => {
  it.each([
    {
      label: "a running run on its second of three attempts",
      status: "running",
      attempt: 2,
      attempts: 3,
      text: "Now running \u00b7 attempt 2/3",
      badge: "live",
    },
    {
      label: "a running run with one attempt",
      status: "running",
      attempt: 1,
      attempts: 1,
      text: "Now running",
      badge: "live",
    },
    {
      label: "a failed run after three attempts",
      status: "failed",
      attempt: 3,
      attempts: 3,
      text: "Last run \u00b7 attempt 3/3",
      badge: "failed",
    },
    { label: "a stopped run", status: "stopped", attempt: 1, attempts: 1, text: "Last run", badge: "stopped" },
    { label: "a finished run", status: "done", attempt: 1, attempts: 1, text: "Last run", badge: "done" },
  ] as const)("$label", ({ status, attempt, attempts, text, badge }) => {
    act(() => addRun(run("a", status, { attempt, attempts })));
    render(<RunPanel />);
    expect(heading()).toBe(text);
    const head = panel().querySelector(".run-head")!;
    expect(head.querySelector(".run-badge")!.textContent).toBe(badge);
    expect(within(head as HTMLElement).getByText("Run a")).toBeTruthy();
    expect(
      within(head as HTMLElement)
        .getByText("scripts/a.mjs")
        .getAttribute("title"),
    ).toBe("scripts/a.mjs");
  });
});

describe("which run is shown", () => {
  it("lists the project's runs in the switcher, each door's live run or else its latest, and shows the one chosen", async () => {
    const [a, b, c] = [doorOf("A"), doorOf("B"), doorOf("C")];
    act(() => {
      addRun(run("a-old", "failed", { doorId: a, title: "A" }));
      addRun(run("b", "done", { doorId: b, title: "B", log: [{ id: -20, time: NOW, text: "built", kind: "ok" }] }));
      addRun(
        run("a", "running", {
          doorId: a,
          title: "A",
          log: [{ id: -10, time: NOW, text: "\x1b[32mlistening\x1b[0m on 3000", kind: "out" }],
        }),
      );
      addRun(run("elsewhere", "running", { doorId: doorOf("X", "q"), title: "X" }));
      addRun(
        run("c", "failed", { doorId: c, title: "C", steps: [{ label: "npm start", status: "fail", gaveUp: true }] }),
      );
    });
    render(<RunPanel />);
    expect(panel().querySelector(".run-title")!.textContent).toBe("C");
    // Runs of another project are neither counted nor listed.
    expect(switcher().textContent).toBe("Other runs1 live");
    expect(await otherRuns()).toEqual(["Arunninglistening on 3000", "Bdone1 min agobuilt", "Cgave up1 min ago"]);
    expect(row(/^C/).getAttribute("aria-current")).toBe("true");

    // Choosing one shows it and closes the list.
    await user().click(row(/^B/));
    expect(panel().querySelector(".run-title")!.textContent).toBe("B");
    expect(switcher().getAttribute("aria-expanded")).toBe("false");

    // "All output" shows the project's output, until a run is chosen again.
    await user().click(switcher());
    await user().click(within(panel()).getByRole("button", { name: "All output" }));
    expect(heading()).toBe("All output");
    expect(panel().querySelector(".run-title")!.textContent).toBe("P");
    expect(within(panel()).getByRole("group", { name: "Doors shown" }).textContent).toBe("ABC");
    await user().click(switcher());
    await user().click(row(/^A/));
    expect(panel().querySelector(".run-title")!.textContent).toBe("A");
    expect(heading()).toBe("Now running");
  });

  it("draws the shown run's steps and log as they change", () => {
    act(() => addRun(run("a", "running", { steps: [{ label: "node a.mjs", status: "run", startedAt: NOW }] })));
    render(<RunPanel />);
    act(() => {
      appendLog("a", "$ node a.mjs", "cmd");
      appendLog("a", "hello", "out");
    });
    act(() => vi.advanceTimersToNextFrame());
    const log = within(panel()).getByRole("log");
    expect([...log.querySelectorAll(".log-line")].map((line) => line.textContent)).toEqual(["$ node a.mjs", "hello"]);
    expect(within(log).getByText("No output yet.").hidden).toBe(true);
    expect(panel().querySelector(".step-row")!.textContent).toBe("node a.mjs\u2026");
  });
});

it("Times shows each line's arrival time and is remembered", async () => {
  act(() =>
    addRun(
      run("a", "done", {
        log: [{ id: -1, time: new Date(2026, 0, 10, 8, 30, 1, 5).getTime(), text: "hi", kind: "out" }],
      }),
    ),
  );
  render(<RunPanel />);
  const times = within(panel()).getByRole("button", { name: "Times" });
  expect(times.getAttribute("aria-pressed")).toBe("false");
  await user().click(times);
  act(() => vi.advanceTimersToNextFrame());
  expect(times.getAttribute("aria-pressed")).toBe("true");
  expect(within(panel()).getByRole("log").querySelector(".log-line")!.textContent).toBe("08:30:01.005hi");
  expect(localStorage.getItem(LOG_TIMES_KEY)).toBe("on");
  await user().click(times);
  expect(localStorage.getItem(LOG_TIMES_KEY)).toBeNull();
});

it("opens the search the frame asks for, with focus in its field, and Escape closes it", async () => {
  act(() => addRun(run("a", "done", { log: [{ id: -2, time: 0, text: "hi", kind: "out" }] })));
  render(<RunPanel />);
  act(() => requestLogSearch(true));
  expect(document.activeElement).toBe(within(panel()).getByRole("textbox", { name: "Search the log" }));
  expect(runPanel.getState().searchPending).toBe(false);
  await user().keyboard("{Escape}");
  expect(within(panel()).queryByRole("search")).toBeNull();
});

it("Wrap is on at first, turned off for live and finished logs alike, and remembered", async () => {
  act(() => addRun(run("a", "done", { log: [{ id: -3, time: 0, text: "a long line", kind: "out" }] })));
  render(<RunPanel />);
  const wrap = within(panel()).getByRole("button", { name: "Wrap" });
  const log = () => within(panel()).getByRole("log");
  expect(wrap.getAttribute("aria-pressed")).toBe("true");
  expect(log().classList.contains("log-nowrap")).toBe(false);
  await user().click(wrap);
  expect(wrap.getAttribute("aria-pressed")).toBe("false");
  expect(log().classList.contains("log-nowrap")).toBe(true);
  expect(localStorage.getItem(LOG_WRAP_KEY)).toBe("off");
  await user().click(wrap);
  expect(localStorage.getItem(LOG_WRAP_KEY)).toBeNull();
});

describe("Stop and Clear", () => {
  it("Stop is enabled only while the shown run runs, and stops it", async () => {
    act(() => {
      addRun(run("old", "done"));
      addRun(run("live", "running", { steps: [{ label: "node live.mjs", status: "run", startedAt: NOW }] }));
    });
    render(<RunPanel />);
    const stop = within(panel()).getByRole("button", { name: "Stop" });
    expect((stop as HTMLButtonElement).disabled).toBe(false);

    await user().click(stop);
    expect(getRegistry().runs.find((r) => r.id === "live")!.status).toBe("stopped");
    expect(heading()).toBe("Last run");
    expect((within(panel()).getByRole("button", { name: "Stop" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("Clear is disabled while every run runs", () => {
    act(() => {
      addRun(run("a", "running"));
      addRun(run("b", "running"));
    });
    render(<RunPanel />);
    expect((within(panel()).getByRole("button", { name: "Clear" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("Clear removes the finished runs and shows the first remaining run", async () => {
    act(() => {
      addRun(run("a", "running"));
      addRun(run("finished", "done"));
      addRun(run("b", "running"));
    });
    render(<RunPanel />);
    await user().click(switcher());
    await user().click(within(panel()).getByRole("button", { name: /Run finished/ }));
    await user().click(within(panel()).getByRole("button", { name: "Clear" }));
    expect(getRegistry().runs.map((r) => r.id)).toEqual(["b", "a"]);
    expect(panel().querySelector(".run-title")!.textContent).toBe("Run b");
    expect(await otherRuns()).toEqual(["Run arunning", "Run brunning"]);
  });

  it("Clear with only finished runs brings back the empty panel", async () => {
    act(() => addRun(run("a", "failed")));
    render(<RunPanel />);
    await user().click(within(panel()).getByRole("button", { name: "Clear" }));
    expect(heading()).toBe("Runs");
  });
});

describe("Restart", () => {
  const restartButton = () => within(panel()).getByRole("button", { name: "Restart" }) as HTMLButtonElement;

  function runOfADoor(status: Run["status"]) {
    const door = doorStore.addDoor({ projectId: "p", kind: "script", title: "Serve", file: "~/serve.mjs" });
    act(() => addRun(run("served", status, { doorId: door.id })));
    return door;
  }

  afterEach(() => {
    restartRun.mockClear();
    for (const door of doorStore.getDocument().doors) if (door.title === "Serve") doorStore.removeDoor(door.id);
  });

  it.each(["running", "failed"] as const)("restarts a %s run from its button", async (status) => {
    runOfADoor(status);
    render(<RunPanel />);
    await user().click(restartButton());
    expect(restartRun.mock.calls).toEqual([["served"]]);
  });

  it("is disabled once the run's door is gone", () => {
    const door = runOfADoor("done");
    render(<RunPanel />);
    expect(restartButton().disabled).toBe(false);
    act(() => doorStore.removeDoor(door.id));
    expect(restartButton().disabled).toBe(true);
  });
});

describe("a step row's right-hand text", () => {
  it.each<{ label: string; step: RunStep; text: string }>([
    { label: "waiting", step: { label: "s", status: "wait" }, text: "" },
    { label: "running", step: { label: "s", status: "run" }, text: "\u2026" },
    { label: "in the background", step: { label: "s", status: "bg" }, text: "running" },
    { label: "skipped", step: { label: "s", status: "skip" }, text: "skipped" },
    { label: "done with a duration", step: { label: "s", status: "done", ms: 1250 }, text: "1.3s" },
    { label: "failed with a duration", step: { label: "s", status: "fail", ms: 61_000 }, text: "1m 01s" },
    { label: "done without a duration", step: { label: "s", status: "done" }, text: "" },
    { label: "background with a duration", step: { label: "s", status: "bg", ms: 250 }, text: "250ms" },
    {
      label: "waiting for an address",
      step: { label: "s", status: "run", note: "waiting for localhost:5173/ \u2026" },
      text: "waiting for localhost:5173/ \u2026",
    },
    { label: "a note once up", step: { label: "s", status: "bg", note: "waiting" }, text: "running" },
  ])("$label", ({ step, text }) => {
    const { container } = render(<StepRow step={step} />);
    expect(container.querySelector(".step-note:not(.step-restarts)")!.textContent).toBe(text);
    expect(container.querySelector(".step-restarts")).toBeNull();
  });

  it("says how often a service restarted", () => {
    const { container } = render(<StepRow step={{ label: "npm run dev", status: "bg", restarts: 2 }} />);
    expect(container.textContent).toBe("npm run devrestarted 2\u00D7running");
  });

  it("marks a done step with a tick and a failed one with an exclamation mark", () => {
    const { container } = render(
      <>
        <StepRow step={{ label: "ok", status: "done" }} />
        <StepRow step={{ label: "bad", status: "fail" }} />
      </>,
    );
    expect([...container.querySelectorAll(".step-box")].map((box) => box.textContent)).toEqual(["\u2713", "!"]);
  });
});

describe("earlier runs of the shown door", () => {
  it("lists the door's finished runs that left the registry, with duration and result, and clears them", async () => {
    const { trackRuns } = await import("../../run/history");
    const stop = trackRuns();
    try {
      addRun(run("a", "failed", { doorId: doorOf("same"), endedAt: NOW - 58_700 }));
      clearFinishedRuns();
      addRun(run("b", "running", { doorId: doorOf("same") }));
      addRun(run("c", "done", { doorId: doorOf("other") }));
      act(() => getRegistry());
      render(<RunPanel />);
      await user().click(switcher());
      expect(within(panel()).queryByRole("region", { name: "Earlier runs" })).toBeNull();

      await user().click(within(panel()).getByRole("button", { name: /Run b/ }));
      await user().click(switcher());
      const earlier = within(panel()).getByRole("region", { name: "Earlier runs" });
      expect(
        within(earlier)
          .getAllByRole("listitem")
          .map((item) => item.textContent),
      ).toEqual(["1 min ago1.3sfailed"]);

      await user().click(within(earlier).getByRole("button", { name: "Clear history" }));
      expect(within(panel()).queryByRole("region", { name: "Earlier runs" })).toBeNull();
    } finally {
      stop();
    }
  });
});
