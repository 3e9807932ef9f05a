import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import { APP_DATA, createFakeHost } from "../../test/fakeHost";

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
});

it("Open log file opens the folder of the run's log in the file manager; the browser shows no button", async () => {
  vi.resetModules();
  const host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const { LogActions } = await import("./LogActions");
  render(<LogActions runId="r1" />);
  await userEvent.setup().click(screen.getByRole("button", { name: "Open log file" }));
  expect(host.opened).toEqual([`${APP_DATA}/runs`]);

  cleanup();
  vi.resetModules();
  delete window.__VEXA_HOST__;
  const browser = await import("./LogActions");
  render(<browser.LogActions runId="r1" />);
  expect(screen.queryByRole("button", { name: "Open log file" })).toBeNull();
});
