import { describe, expect, it } from "vitest";
import type { DataDocument } from "../../doors/model";
import { parseRoute } from "../../state/routes";
import { currentProject, highlightedProject } from "./currentProject";

const document: DataDocument = {
  projects: [
    { id: "a", title: "A" },
    { id: "b", title: "B" },
    { id: "c", title: "C" },
  ],
  doors: [{ id: "s1", projectId: "c", kind: "script", title: "S", file: "s.mjs" }],
};

describe("currentProject", () => {
  it.each([
    { label: "the project route's id", hash: "#/p/b", last: "c", expected: "b" },
    { label: "the door's project on a script page", hash: "#/script/s1", last: "a", expected: "c" },
    { label: "the door's project on a flow page", hash: "#/flow/s1", last: "a", expected: "c" },
    { label: "the last project for a removed id", hash: "#/p/gone", last: "b", expected: "b" },
    { label: "the last project for an unknown door", hash: "#/script/gone", last: "b", expected: "b" },
    { label: "the last project on the settings page", hash: "#/settings", last: "c", expected: "c" },
    { label: "the first project when the last is gone too", hash: "#/p/gone", last: "gone", expected: "a" },
    { label: "the first project with nothing stored", hash: "", last: null, expected: "a" },
  ])("takes $label", ({ hash, last, expected }) => {
    expect(currentProject(parseRoute(hash), document, last)?.id).toBe(expected);
  });

  it("is none without projects", () => {
    expect(currentProject(parseRoute("#/p/a"), { projects: [], doors: [] }, "a")).toBeUndefined();
  });
});

describe("highlightedProject", () => {
  it.each([
    { hash: "#/p/b", expected: "b" },
    { hash: "#/script/s1", expected: "c" },
    { hash: "#/flow/s1", expected: "c" },
    { hash: "#/flow", expected: undefined },
    { hash: "#/flow/gone", expected: undefined },
    { hash: "#/settings", expected: undefined },
  ])("on $hash marks $expected", ({ hash, expected }) => {
    const route = parseRoute(hash);
    expect(highlightedProject(route, document, currentProject(route, document, "a"))?.id).toBe(expected);
  });
});
