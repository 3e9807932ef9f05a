import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost } from "../../test/fakeHost";

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
  localStorage.clear();
});

const startedAt = new Date(2026, 11, 13, 9, 5).getTime();

async function desktopActions() {
  vi.resetModules();
  const host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const { LogActions } = await import("./LogActions");
  const toasts = await import("../../state/toasts");
  const times = await import("../../state/logTimes");
  render(<LogActions runId="r1" title="Shop / Front" startedAt={startedAt} />);
  const texts = () => toasts.toasts.getState().map((toast) => toast.text);
  return { host, texts, setLogTimes: times.setLogTimes, user: userEvent.setup() };
}

it("Open log file opens the folder of the run's log in the file manager; the browser shows no button", async () => {
  const { host, user } = await desktopActions();
  await user.click(screen.getByRole("button", { name: "Open log file" }));
  expect(host.opened).toEqual([`${APP_DATA}/runs`]);

  cleanup();
  vi.resetModules();
  delete window.__VEXA_HOST__;
  const browser = await import("./LogActions");
  render(<browser.LogActions runId="r1" title="Shop" startedAt={startedAt} />);
  expect(screen.queryByRole("button", { name: /log/ })).toBeNull();
});

it("Copy log and Save log… ask the host with the times choice and say what became of it", async () => {
  const { host, texts, setLogTimes, user } = await desktopActions();
  await user.click(screen.getByRole("button", { name: "Copy log" }));
  setLogTimes(true);
  // The budget, which the copy names when the log's first lines were dropped.
  localStorage.setItem("vexa-home:run-log-budget-mb", "64");
  await user.click(screen.getByRole("button", { name: "Copy log" }));
  expect(host.copiedLogs).toEqual([
    { runId: "r1", times: false, budgetMb: 500 },
    { runId: "r1", times: true, budgetMb: 64 },
  ]);
  expect(texts()).toEqual(["Log copied", "Log copied"]);

  // Cancelled: nothing said. Saved: the file named. The name is made safe by the host.
  await user.click(screen.getByRole("button", { name: "Save log…" }));
  host.saveAnswer = "/home/me/front.log";
  await user.click(screen.getByRole("button", { name: "Save log…" }));
  expect(host.savedLogs).toEqual([
    { runId: "r1", times: true, name: "Shop / Front 2026-12-13 09.05.log", budgetMb: 64 },
    { runId: "r1", times: true, name: "Shop / Front 2026-12-13 09.05.log", budgetMb: 64 },
  ]);
  expect(texts().slice(2)).toEqual(["Log saved to /home/me/front.log"]);

  vi.mocked(host.bridge.copyRunLog).mockRejectedValueOnce("Could not read x.log: No such file or directory");
  await user.click(screen.getByRole("button", { name: "Copy log" }));
  expect(texts().at(-1)).toBe("Could not read x.log: No such file or directory");
});

it("says “Copying…” while a long log is copied, until the toast says it is done", async () => {
  const { host, texts, user } = await desktopActions();
  let finish = () => undefined as void;
  vi.mocked(host.bridge.copyRunLog).mockImplementationOnce(
    () => new Promise<void>((resolve) => (finish = () => resolve())),
  );
  await user.click(screen.getByRole("button", { name: "Copy log" }));
  expect(screen.getByRole("status").textContent).toBe("Copying…");
  expect(screen.getByRole("button", { name: "Copy log" })).toHaveProperty("disabled", true);
  expect(texts()).toEqual([]);
  await act(async () => finish());
  expect(screen.queryByRole("status")).toBeNull();
  expect(texts()).toEqual(["Log copied"]);
});
