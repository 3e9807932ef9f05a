import { describe, expect, it } from "vitest";
import {
  DOOR_KINDS,
  RUNNABLE_KINDS,
  doorKindInfo,
  isDoorKind,
  isKnownDoor,
  isKnownProject,
  isRunnableKind,
} from "./model";

describe("door kinds", () => {
  it("are offered in table order, numbered 01 to 07", () => {
    expect(DOOR_KINDS.map(({ kind, num, tag }) => [kind, num, tag])).toEqual([
      ["launch", "01", "LAUNCH"],
      ["script", "02", "JS"],
      ["flow", "03", "FLOW"],
      ["link", "04", "LINK"],
      ["note", "05", "NOTE"],
      ["task", "06", "TASK"],
      ["list", "07", "LIST"],
    ]);
  });

  it("looks a kind up by name and has nothing for other names", () => {
    expect(doorKindInfo("launch")).toEqual({
      kind: "launch",
      num: "01",
      label: "Project opener",
      tag: "LAUNCH",
      desc: "Open an editor, start local services, open the app.",
    });
    expect(doorKindInfo("flow")?.desc).toBe("A workflow built in VEXA/flow, saved as a one-click door.");
    expect(doorKindInfo("bookmark")).toBeUndefined();
    expect(doorKindInfo("toString")).toBeUndefined();
    expect(isDoorKind("note")).toBe(true);
    expect(isDoorKind("Note")).toBe(false);
  });

  it.each([
    { kind: "launch", runnable: true },
    { kind: "script", runnable: true },
    { kind: "flow", runnable: true },
    { kind: "link", runnable: false },
    { kind: "note", runnable: false },
    { kind: "task", runnable: false },
    { kind: "list", runnable: false },
    { kind: "cron", runnable: false },
  ])("$kind runnable: $runnable", ({ kind, runnable }) => {
    expect(isRunnableKind(kind)).toBe(runnable);
  });

  it("lists the runnable kinds in table order", () => {
    expect(RUNNABLE_KINDS).toEqual(["launch", "script", "flow"]);
  });
});

const common = { id: "d1", projectId: "p1", title: "Door" };

describe("isKnownDoor", () => {
  it.each([
    {
      label: "launch with every kind of step",
      door: {
        ...common,
        kind: "launch",
        steps: [
          { id: "s1", kind: "app", app: "vscode", path: "~/code" },
          { id: "s2", kind: "app", app: "cursor" },
          { id: "s3", kind: "url", url: "http://localhost:3000" },
          { id: "s4", kind: "shell", cmd: " npm run dev ", background: true, waitPort: 3000 },
        ],
      },
    },
    { label: "launch with no steps", door: { ...common, kind: "launch", steps: [] } },
    {
      label: "script with retry and webhooks",
      door: {
        ...common,
        kind: "script",
        file: "~/a.mjs",
        lastRunAt: 1,
        retry: { count: 3, delay: "5s" },
        webhooks: { onError: "https://h.example/x", headers: { "X-Key": "k" } },
      },
    },
    {
      label: "script with a retry but no delay, never run (lastRunAt null)",
      door: { ...common, kind: "script", file: "~/a.mjs", lastRunAt: null, retry: { count: 2 } },
    },
    { label: "flow with neither file nor url", door: { ...common, kind: "flow" } },
    { label: "flow with both", door: { ...common, kind: "flow", file: "/s/f.mjs", url: "https://f.example/" } },
    { label: "link", door: { ...common, kind: "link", target: "~/Work" } },
    { label: "note with empty text", door: { ...common, kind: "note", text: "" } },
    { label: "task", door: { ...common, kind: "task" } },
    { label: "list with members of its own", door: { ...common, kind: "list", items: ["milk"], pinned: true } },
  ])("accepts a $label", ({ door }) => {
    expect(isKnownDoor(door)).toBe(true);
  });

  it.each([
    { label: "an unknown kind", door: { ...common, kind: "bookmark", target: "x" } },
    { label: "no kind", door: { ...common, target: "x" } },
    { label: "no title", door: { id: "d1", projectId: "p1", kind: "task" } },
    { label: "a numeric title", door: { ...common, title: 7, kind: "task" } },
    { label: "no id", door: { projectId: "p1", title: "T", kind: "task" } },
    { label: "no projectId", door: { id: "d1", title: "T", kind: "task" } },
    { label: "a lastRunAt that is text", door: { ...common, kind: "task", lastRunAt: "yesterday" } },
    { label: "a script without its file", door: { ...common, kind: "script" } },
    { label: "a link without its target", door: { ...common, kind: "link" } },
    { label: "a note whose text is null", door: { ...common, kind: "note", text: null } },
    { label: "a flow whose file is a number", door: { ...common, kind: "flow", file: 3 } },
    { label: "a launch whose steps are not a list", door: { ...common, kind: "launch", steps: {} } },
    {
      label: "a launch step of an unknown kind",
      door: { ...common, kind: "launch", steps: [{ id: "s", kind: "ssh" }] },
    },
    {
      label: "an app step for an unknown app",
      door: { ...common, kind: "launch", steps: [{ id: "s", kind: "app", app: "vim" }] },
    },
    {
      label: "a shell step without its command",
      door: { ...common, kind: "launch", steps: [{ id: "s", kind: "shell" }] },
    },
    { label: "a step without an id", door: { ...common, kind: "launch", steps: [{ kind: "url", url: "https://x" }] } },
    {
      label: "a retry count that is text",
      door: { ...common, kind: "script", file: "a", retry: { count: "3", delay: "5s" } },
    },
    {
      label: "webhook headers that are not text",
      door: { ...common, kind: "flow", webhooks: { onStart: "https://x", headers: { n: 1 } } },
    },
    { label: "null", door: null },
    { label: "a list", door: [common] },
    { label: "text", door: "door" },
  ])("rejects $label", ({ door }) => {
    expect(isKnownDoor(door)).toBe(false);
  });
});

describe("isKnownProject", () => {
  it.each([
    { project: { id: "default", title: "IRVO" }, known: true },
    { project: { id: "a", title: "A", description: "x", path: "~/a", color: "red" }, known: true },
    { project: { id: "a" }, known: false },
    { project: { id: "a", title: "A", path: 1 }, known: false },
    { project: null, known: false },
  ])("$project known: $known", ({ project, known }) => {
    expect(isKnownProject(project)).toBe(known);
  });
});
