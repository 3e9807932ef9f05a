// "All output" over a fake desktop host: the lines of a project's runs in
// one log, led by their doors, the toggles remembered per project, and
// search, copy and save taking what is shown.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import type { LogLine, Run } from "../../run/registry";
import { createFakeHost } from "../../test/fakeHost";

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
  localStorage.clear();
  vi.useRealTimers();
});

const AT = new Date(2026, 11, 13, 9, 5, 1, 7).getTime();
const line = (id: number, text: string, kind: LogLine["kind"] = "out", step?: number): LogLine => ({
  id,
  time: AT + id,
  text,
  kind,
  ...(step === undefined ? {} : { step }),
});
const run = (id: string, doorId: string, title: string, log: LogLine[], extra: Partial<Run> = {}): Run => ({
  id,
  doorId,
  title,
  subtitle: "",
  status: "running",
  steps: [],
  log,
  startedAt: AT,
  attempt: 1,
  attempts: 1,
  ...extra,
});

const runs = [
  run("r-api", "api", "API", [line(1, "api up"), line(4, "\x1b[31mGET /items 500\x1b[0m", "err")]),
  run("r-dev", "dev", "Dev", [line(2, "$ npm run web", "cmd"), line(3, "web ready in 300 ms", "out", 1)], {
    steps: [
      { label: "npm run worker", status: "bg" },
      { label: "npm run web", status: "bg" },
    ],
  }),
  run("r-other", "elsewhere", "Other", [line(5, "not of this project")]),
];
const doorIds = ["api", "dev", "unused"];

// A fresh start of the page (modules and all) over the same local storage.
async function start(projectId = "shop") {
  vi.resetModules();
  const host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const [{ CombinedLog }, toasts, times] = await Promise.all([
    import("./CombinedLog"),
    import("../../state/toasts"),
    import("../../state/logTimes"),
  ]);
  const view = render(<CombinedLog projectId={projectId} doorIds={doorIds} runs={runs} />);
  await act(() => new Promise(requestAnimationFrame));
  const rows = () =>
    [...screen.getByRole("log", { name: "Output" }).querySelectorAll(".log-line")].map((row) => ({
      from: row.querySelector(".log-from")?.textContent,
      colour: row.querySelector(".log-from")?.className,
      text: row.lastChild?.textContent,
    }));
  const toggle = (name: string) =>
    within(screen.getByRole("group", { name: "Doors shown" })).getByRole("button", { name });
  const toastTexts = () => toasts.toasts.getState().map((toast) => toast.text);
  return { host, view, rows, toggle, toastTexts, setLogTimes: times.setLogTimes, user: userEvent.setup() };
}

it("interleaves the project's lines as they arrived, each led by its door (and step) in the door's colour", async () => {
  const { rows } = await start();
  expect(rows()).toEqual([
    { from: "API", colour: "log-from log-from-0", text: "api up" },
    { from: "Dev", colour: "log-from log-from-1", text: "$ npm run web" },
    { from: "Dev \u00b7 npm run web", colour: "log-from log-from-1", text: "web ready in 300 ms" },
    { from: "API", colour: "log-from log-from-0", text: "GET /items 500" },
  ]);
});

it("hides a door's lines with its toggle, remembered for that project only", async () => {
  const first = await start();
  expect(first.toggle("API").getAttribute("aria-pressed")).toBe("true");
  await first.user.click(first.toggle("API"));
  await act(() => new Promise(requestAnimationFrame));
  expect(first.toggle("API").getAttribute("aria-pressed")).toBe("false");
  expect(first.rows().map((row) => row.text)).toEqual(["$ npm run web", "web ready in 300 ms"]);
  cleanup();

  // After a restart the project still hides it; another project shows all of its doors.
  const again = await start();
  expect(again.toggle("API").getAttribute("aria-pressed")).toBe("false");
  expect(again.rows()).toHaveLength(2);
  cleanup();
  const other = await start("blog");
  expect(other.toggle("API").getAttribute("aria-pressed")).toBe("true");
  expect(other.rows()).toHaveLength(4);
  await other.user.click(other.toggle("Dev"));
  cleanup();
  expect((await start()).rows().map((row) => row.from)).toEqual(["Dev", "Dev \u00b7 npm run web"]);
});

it("searches, copies and saves what is shown, with the times when the log shows them", async () => {
  const { host, toggle, user, toastTexts, setLogTimes } = await start();
  await user.click(toggle("Dev"));
  await user.click(screen.getByRole("button", { name: "Search" }));
  await user.type(screen.getByRole("textbox", { name: "Search the log" }), "i");
  // "api up" and the request line match; "web ready in 300 ms" would, but Dev is hidden.
  expect(await screen.findByText("1 of 2")).toBeTruthy();
  const results = screen.getByRole("log", { name: "Search results" });
  expect([...results.querySelectorAll(".log-line")].map((row) => row.textContent)).toEqual([
    "APIapi up",
    "APIGET /items 500",
  ]);
  await user.keyboard("{Escape}");
  expect(screen.queryByRole("search")).toBeNull();

  await user.click(screen.getByRole("button", { name: "Copy log" }));
  expect(host.copiedTexts).toEqual(["API | api up\nAPI | GET /items 500\n"]);
  act(() => setLogTimes(true));
  host.saveAnswer = "/home/me/all.log";
  await user.click(screen.getByRole("button", { name: "Save log\u2026" }));
  expect(host.savedTexts).toEqual([
    { text: "09:05:01.008 API | api up\n09:05:01.011 API | GET /items 500\n", name: "All output.log" },
  ]);
  expect(toastTexts()).toEqual(["Log copied", "Log saved to /home/me/all.log"]);
});
