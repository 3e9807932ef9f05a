import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { addRun, appendLog, clearFinishedRuns, getRegistry, selectRun, updateRun, type Run } from "./registry";
import { usePanelRuns } from "./useRuns";

const run = (id: string): Run => ({
  id,
  doorId: `door-${id}`,
  title: id,
  subtitle: "",
  status: "running",
  steps: [],
  log: [],
  startedAt: 0,
  attempt: 1,
  attempts: 1,
});

afterEach(() => {
  for (const r of getRegistry().runs) updateRun(r.id, (r) => ({ ...r, status: "done" }));
  clearFinishedRuns();
});

it.each([
  { change: "a line of a run not shown", act: () => appendLog("other", "x", "out"), redraws: false },
  { change: "a line of the shown run", act: () => appendLog("shown", "x", "out"), redraws: true },
  {
    change: "the end of a run not shown",
    act: () => updateRun("other", (r) => ({ ...r, status: "done" })),
    redraws: true,
  },
  { change: "another run shown", act: () => selectRun("other"), redraws: true },
])("the panel's snapshot after $change: redrawn $redraws", ({ act: change, redraws }) => {
  addRun(run("other"));
  addRun(run("shown"));
  const { result } = renderHook(() => usePanelRuns());
  const before = result.current;
  act(change);
  expect(result.current !== before).toBe(redraws);
});
