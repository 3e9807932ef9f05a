import { describe, expect, it } from "vitest";
import { combineRuns, createCombiner, doorColour, DOOR_COLOURS, lineLabel, projectRuns } from "./combinedLog";
import type { LogLine, Run } from "./registry";

const line = (id: number, text = `line ${id}`, step?: number): LogLine => ({
  id,
  time: 1000 + id,
  text,
  kind: "out",
  ...(step === undefined ? {} : { step }),
});

const run = (
  id: string,
  doorId: string,
  status: Run["status"],
  log: LogLine[] = [],
  extra: Partial<Run> = {},
): Run => ({
  id,
  doorId,
  title: doorId.toUpperCase(),
  subtitle: "",
  status,
  steps: [],
  log,
  startedAt: 0,
  attempt: 1,
  attempts: 1,
  ...extra,
});

describe("the runs a project's combined log shows", () => {
  // The registry's order: newest first, live runs before finished ones.
  it.each([
    {
      label: "every live run, in the doors' order, and no run of another project",
      runs: [run("w", "web", "running"), run("x", "other", "running"), run("a", "api", "running")],
      shown: ["a", "w"],
    },
    {
      label: "a door's latest run once none of its runs is live",
      runs: [run("a2", "api", "failed"), run("a1", "api", "done"), run("w", "web", "running")],
      shown: ["a2", "w"],
    },
    {
      label: "no finished run of a door that has a live one",
      runs: [run("a2", "api", "running"), run("a1", "api", "failed")],
      shown: ["a2"],
    },
    {
      label: "both live runs of a door",
      runs: [run("a2", "api", "running"), run("a1", "api", "running")],
      shown: ["a2", "a1"],
    },
  ])("$label", ({ runs, shown }) => {
    expect(projectRuns(runs, ["api", "web", "worker"]).map((r) => r.id)).toEqual(shown);
  });
});

describe("combining runs", () => {
  it("interleaves the runs' lines in the order they arrived, as the runs' own line objects", () => {
    const api = run("a", "api", "running", [line(1), line(4), line(5), line(9)]);
    const web = run("w", "web", "running", [line(2), line(3), line(7)]);
    const worker = run("k", "worker", "done", [line(6), line(8)]);
    const combined = combineRuns([api, web, worker]);
    expect(combined.lines.map((l) => l.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(combined.lines[3]).toBe(api.log[1]);
    expect(combined.lines.map((l) => combined.runOf(l)?.id).join("")).toBe("awwaakwka");
    // A line of no run shown (another run's, with the same id) belongs to none.
    expect(combined.runOf(line(4))).toBeUndefined();
    expect(combineRuns([]).lines).toEqual([]);
  });

  it("places the lines of a run read back from disk (later ids) by when they arrived", () => {
    const live = run("a", "api", "running", [line(1), line(2)]);
    const restored = run("w", "web", "done", [
      { id: 50, time: 1000, text: "before", kind: "out" },
      { id: 51, time: 1001.5, text: "between", kind: "out" },
      { id: 52, time: 1002, text: "same time, read later", kind: "out" },
    ]);
    expect(combineRuns([live, restored]).lines.map((l) => l.text)).toEqual([
      "before",
      "line 1",
      "between",
      "line 2",
      "same time, read later",
    ]);
  });

  it("merges again only when a log changed", () => {
    const combine = createCombiner();
    const api = run("a", "api", "running", [line(1)]);
    const web = run("w", "web", "running", [line(2)]);
    const doors = ["api", "web"];
    const first = combine([api, web], doors);
    expect(combine([api, web], doors)).toBe(first);
    expect(first.fromOf(web.log[0]!)).toEqual({ label: "WEB", colour: 1 });
    // A run changed, not its log (a step's state): the same lines, its run found afresh.
    const renamed = { ...web, steps: [{ label: "npm run dev", status: "bg" as const }] };
    const second = combine([api, renamed], doors);
    expect(second.lines).toBe(first.lines);
    expect(second.runOf(web.log[0]!)).toBe(renamed);
    const grown = { ...api, log: [...api.log, line(3)] };
    expect(combine([grown, renamed], doors).lines.map((l) => l.id)).toEqual([1, 2, 3]);
  });
});

describe("what leads a line", () => {
  const opener = run("o", "dev", "running", [], {
    title: "Dev",
    steps: [
      { label: "npm run api", status: "bg" },
      { label: "npm run web", status: "bg" },
    ],
  });
  it.each([
    {
      label: "a line of a run with one step",
      of: run("s", "api", "running", [], { title: "API" }),
      at: line(1, "x", 0),
      shown: "API",
    },
    { label: "a step's line in a run of several", of: opener, at: line(1, "x", 1), shown: "Dev \u00b7 npm run web" },
    { label: "the engine's own line in a run of several", of: opener, at: line(1, "$ npm run api"), shown: "Dev" },
  ])("$label", ({ of, at, shown }) => {
    expect(lineLabel(of, at)).toBe(shown);
  });

  it("gives neighbouring doors different colours, and each door the same one every time", () => {
    const doors = Array.from({ length: DOOR_COLOURS + 1 }, (_, i) => `door-${i}`);
    const colours = doors.map((door) => doorColour(doors, door));
    expect(new Set(colours.slice(0, DOOR_COLOURS)).size).toBe(DOOR_COLOURS);
    for (let i = 1; i < colours.length; i++) expect(colours[i]).not.toBe(colours[i - 1]);
    expect(doorColour(doors, "door-3")).toBe(colours[3]);
  });
});
