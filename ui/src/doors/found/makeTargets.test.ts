import { describe, expect, it } from "vitest";
import { makeTargets } from "./makeTargets";

const names = (text: string) => makeTargets(text).map((t) => t.name);

describe("makeTargets", () => {
  it.each([
    {
      label: "plain targets, each once, in order",
      text: "build: deps\n\tcc\ntest lint: build\n\tcheck\nbuild:\n",
      expected: ["build", "test", "lint"],
    },
    { label: "comments", text: "# all: nothing\ntest: # runs the tests\n\techo '#'\n", expected: ["test"] },
    {
      label: "variables of every kind",
      text: "CC = cc\nX := 1\nY ::= 2\nZ ?= 3\nW += 4\nV != date\nA:=b\nrun:\n",
      expected: ["run"],
    },
    {
      label: "special and dot targets",
      text: ".PHONY: test\n.DEFAULT_GOAL := test\n.c.o:\n\tcc\n.hidden:\ntest:\n",
      expected: ["test"],
    },
    { label: "pattern rules", text: "%.o: %.c\n\tcc\nall: app\n", expected: ["all"] },
    { label: "double-colon rules", text: "clean::\n\trm a\nclean::\n\trm b\n", expected: ["clean"] },
    {
      label: "continuation lines",
      text: "all: one \\\n  two\none two \\\nthree: x\n",
      expected: ["all", "one", "two", "three"],
    },
    { label: "a continued variable holds no rule", text: "SRC = a.c \\\n  b: c\nreal:\n", expected: ["real"] },
    {
      label: "include and other directives",
      text: "include common.mk\n-include local.mk\nexport PATH := x:y\nvpath %.c src\nok:\n",
      expected: ["ok"],
    },
    { label: "targets with a /", text: "build/app: main.c\ndocs/serve:\nserve:\n", expected: ["serve"] },
    {
      label: "targets made by variables or functions",
      text: "$(BIN): x\n${OUT}: y\n$(foreach t,a b,$(t)):\nlib(a.o): a.o\nreal: $(BIN)\n",
      expected: ["real"],
    },
    { label: "target-specific variables", text: "debug: CFLAGS += -g\ndebug: build\n", expected: ["debug"] },
    { label: "define blocks", text: "define RULE\nfake: x\nendef\nreal:\n", expected: ["real"] },
    {
      label: "conditionals keep both branches",
      text: "ifeq ($(OS),x)\nwin:\nelse\nunix:\nendif\n",
      expected: ["win", "unix"],
    },
    { label: "Windows line ends", text: "a:\r\n\techo\r\nb:\r\n", expected: ["a", "b"] },
    { label: "no rules at all", text: "X = 1\n\n", expected: [] },
  ])("$label", ({ text, expected }) => {
    expect(names(text)).toEqual(expected);
  });

  it("runs each target with make, quoting a name the shell would read otherwise", () => {
    expect(makeTargets("test:\nit's:\n").map((t) => t.cmd)).toEqual(["make test", `make 'it'"'"'s'`]);
  });

  it("tells a server by its recipe, with the port it states or its server's usual one", () => {
    const text = [
      "serve:\n\t@python manage.py runserver",
      "web:\n\tcd app && \\\n\t  npx vite --port 4000",
      "check: ; vite build",
      "test:\n\tvitest run",
    ].join("\n");
    expect(makeTargets(text)).toEqual([
      { name: "serve", cmd: "make serve", background: true, waitPort: 8000 },
      { name: "web", cmd: "make web", background: true, waitPort: 4000 },
      { name: "check", cmd: "make check", background: false },
      { name: "test", cmd: "make test", background: false },
    ]);
  });
});
