import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { createFakeHost } from "../../test/fakeHost";

afterEach(() => {
  cleanup();
  delete window.__VEXA_HOST__;
});

it("says the log could not be kept as soon as the host reports a failed write, once", async () => {
  vi.resetModules();
  const host = createFakeHost();
  window.__VEXA_HOST__ = host.bridge;
  const { wireRunEvents } = await import("../../run/registry");
  const { LogKeptNote } = await import("./LogKeptNote");
  await wireRunEvents();
  render(<LogKeptNote runId="r1" />);
  expect(screen.queryByRole("status")).toBeNull();

  const reason = "Could not write /data/runs/r1.log: No space left on device";
  act(() => {
    host.emit("door://log-lost", { runId: "r2", reason });
    host.emit("door://log-lost", { runId: "r1", reason });
  });
  expect(screen.getByRole("status").textContent).toBe(`The log could not be kept: ${reason}`);
});
