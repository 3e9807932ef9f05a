import { describe, expect, it } from "vitest";
import type { Door } from "../model";
import { commandsInDoors, foundDoor, shellWord } from "./foundCommand";

describe("shellWord", () => {
  it.each([
    { text: "dev", word: "dev" },
    { text: "lint:fix", word: "lint:fix" },
    { text: "a b", word: "'a b'" },
    { text: "$(rm -rf ~)", word: "'$(rm -rf ~)'" },
    { text: "it's", word: `'it'"'"'s'` },
    { text: "", word: "''" },
    { text: "line\nbreak", word: "'line\nbreak'" },
  ])("$text gives $word", ({ text, word }) => {
    expect(shellWord(text)).toBe(word);
  });
});

describe("foundDoor", () => {
  it("is an opener of one shell step titled from the name, a server's step in the background", () => {
    expect(foundDoor({ name: "dev", cmd: "npm run dev", background: true, waitPort: 5173 }, "web")).toEqual({
      projectId: "web",
      kind: "launch",
      title: "dev",
      steps: [
        {
          id: expect.stringMatching(/^[0-9a-f-]{36}$/),
          kind: "shell",
          cmd: "npm run dev",
          background: true,
          waitPort: 5173,
        },
      ],
    });
    const test = foundDoor({ name: " test\u0007 ", cmd: "make test", background: false }, "web");
    expect(test).toMatchObject({ title: "test\u0007", steps: [{ kind: "shell", cmd: "make test" }] });
    expect(Object.keys((test as { steps: object[] }).steps[0]!)).toEqual(["id", "kind", "cmd"]);
    expect(foundDoor({ name: "  ", cmd: "npm run '  '", background: false }, "web").title).toBe("npm run '  '");
  });
});

describe("commandsInDoors", () => {
  it("gathers the shell commands of the project's openers, trimmed, and passes odd records over", () => {
    const doors = [
      {
        id: "1",
        projectId: "web",
        kind: "launch",
        title: "a",
        steps: [{ id: "s", kind: "shell", cmd: " npm run dev " }],
      },
      {
        id: "2",
        projectId: "web",
        kind: "launch",
        title: "b",
        steps: [
          { id: "s", kind: "app", app: "cursor" },
          { id: "t", kind: "shell", cmd: "make test" },
        ],
      },
      { id: "3", projectId: "api", kind: "launch", title: "c", steps: [{ id: "s", kind: "shell", cmd: "make lint" }] },
      { id: "4", projectId: "web", kind: "launch", title: "d" },
      { id: "5", projectId: "web", kind: "launch", title: "e", steps: [null, { id: "s", kind: "shell", cmd: 3 }] },
      { id: "6", projectId: "web", kind: "note", title: "f", text: "make lint" },
    ] as unknown as Door[];
    expect([...commandsInDoors(doors, "web")]).toEqual(["npm run dev", "make test"]);
  });
});
