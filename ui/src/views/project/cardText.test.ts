import { describe, expect, it } from "vitest";
import type { FlowDoor, ScriptDoor } from "../../doors/model";
import { automationSubtitle } from "./AutomationCard";
import { projectInitials } from "./badges";
import { linkInitials, shortAddress } from "./cardText";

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
});
