import { describe, expect, it } from "vitest";
import type { FlowDoor, ScriptDoor } from "../../doors/model";
import { automationSubtitle } from "./AutomationCard";
import { projectInitials } from "./badges";
import type { PastRun } from "../../run/history";
import type { RunStep } from "../../run/registry";
import { lastRunText, lastRunTone, linkInitials, shortAddress } from "./cardText";

describe("the texts on cards and badges", () => {
  it.each([
    { label: "three words, several spaces", title: "my   big  shop", expected: "MB" },
    { label: "one word", title: "shop", expected: "SH" },
    { label: "one letter", title: "x", expected: "X" },
    { label: "punctuation splits words", title: "vexa-home", expected: "VH" },
    { label: "no letters, digits or spaces", title: "--!", expected: "?" },
    { label: "letters beyond ASCII", title: "élan vital", expected: "ÉV" },
  ])("project initials: $label", ({ title, expected }) => {
    expect(projectInitials(title)).toBe(expected);
  });

  it.each([
    { title: "Jira board", expected: "JI" },
    { title: "→ ★", expected: "↗" },
    { title: "2fa", expected: "2F" },
  ])("link initials of $title", ({ title, expected }) => {
    expect(linkInitials(title)).toBe(expected);
  });

  it.each([
    { text: "https://example.com/", expected: "example.com" },
    { text: "http://localhost:5678/flow/x?id=1#top", expected: "localhost:5678/flow/x" },
    { text: "not a url", expected: "not a url" },
  ])("short address of $text", ({ text, expected }) => {
    expect(shortAddress(text)).toBe(expected);
  });

  const base = { id: "d", projectId: "p", title: "T" };
  it.each([
    { label: "a script", door: { ...base, kind: "script", file: "~/x/run.mjs" } as ScriptDoor, expected: "run.mjs" },
    {
      label: "a flow with a file",
      door: { ...base, kind: "flow", file: "/f/a.flow.mjs" } as FlowDoor,
      expected: "a.flow.mjs",
    },
    {
      label: "a flow at a site's root",
      door: { ...base, kind: "flow", url: "http://127.0.0.1:5678/" } as FlowDoor,
      expected: "builder · 127.0.0.1:5678",
    },
    { label: "a flow with neither", door: { ...base, kind: "flow" } as FlowDoor, expected: "builder · " },
    {
      label: "a flow whose url is no URL",
      door: { ...base, kind: "flow", url: "my builder" } as FlowDoor,
      expected: "builder · my builder",
    },
  ])("subtitle of $label", ({ door, expected }) => {
    expect(automationSubtitle(door)).toBe(expected);
  });

  const now = 1_700_000_000_000;
  const run = (status: PastRun["status"], steps: Partial<RunStep>[] = []): PastRun => ({
    id: "r",
    doorId: "d",
    title: "Dev",
    subtitle: "",
    status,
    steps: steps.map((step) => ({ label: "npm run dev", status: "bg", ...step })),
    startedAt: now - 120_000,
    attempt: 1,
    attempts: 1,
  });
  it.each([
    { label: "running", run: run("running"), text: "\u25CF Running", tone: "running" },
    {
      label: "asking about a port in use",
      run: run("running", [{ status: "run", busyPort: { port: 5173, text: "Port 5173 is in use" } }]),
      text: "Waiting for an answer",
      tone: "running",
    },
    {
      label: "restarting a service",
      run: run("running", [{ status: "run", restartAt: now + 7200 }]),
      text: "Restarting in 8 s",
      tone: "running",
    },
    { label: "failed", run: run("failed", [{ status: "fail" }]), text: "Failed \u00B7 2 min ago", tone: "failed" },
    {
      label: "given up on a service",
      run: run("failed", [{ status: "fail", gaveUp: true }]),
      text: "Gave up \u00B7 2 min ago",
      tone: "failed",
    },
    { label: "stopped", run: run("stopped"), text: "Stopped \u00B7 2 min ago", tone: undefined },
    { label: "done", run: run("done"), text: "2 min ago", tone: undefined },
    { label: "not in the history", run: undefined, text: "1h ago", tone: undefined },
  ])("the last run on a card: $label", ({ run, text, tone }) => {
    expect(lastRunText(run, now - 3_600_000, now)).toBe(text);
    expect(lastRunTone(run)).toBe(tone);
  });
});
