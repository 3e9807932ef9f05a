import { describe, expect, it } from "vitest";
import { envFilePath, parseDotenv } from "./dotenv";

describe("parseDotenv", () => {
  it.each([
    { label: "a plain line", text: "A=1", vars: { A: "1" } },
    { label: "export before the name", text: "export  A=1", vars: { A: "1" } },
    { label: "spaces around =", text: "  A =  one two  ", vars: { A: "one two" } },
    { label: "an empty value", text: "A=", vars: { A: "" } },
    { label: "a comment after an unquoted value", text: "A=1 # the port", vars: { A: "1" } },
    { label: "a # inside an unquoted word", text: "A=a#b", vars: { A: "a#b" } },
    { label: "single quotes, kept literally", text: "A='x \\n $B # c'", vars: { A: "x \\n $B # c" } },
    { label: "double quotes with escapes", text: 'A="one\\ntwo \\"q\\" \\\\"', vars: { A: 'one\ntwo "q" \\' } },
    { label: "a comment after quotes", text: 'A="x" # note', vars: { A: "x" } },
    { label: "no expansion of other variables", text: "B=2\nA=${B}$B", vars: { B: "2", A: "${B}$B" } },
    { label: "no command substitution", text: "A=$(whoami)", vars: { A: "$(whoami)" } },
    { label: "comments, blank lines and CRLF", text: "# c\r\n\r\n  \r\nA=1\r\n", vars: { A: "1" } },
    { label: "a later line replaces an earlier", text: "A=1\nA=2", vars: { A: "2" } },
    { label: "a byte order mark", text: "\uFEFFA=1", vars: { A: "1" } },
  ])("reads $label", ({ text, vars }) => {
    expect(parseDotenv(text)).toEqual({ vars, broken: [] });
  });

  it("names the lines that do not parse and keeps the others", () => {
    const text = ["A=1", "no equals sign", "1X=3", "=4", 'B="open', "C='x' y", "D=ok", "export", "E-F=1"].join("\n");
    expect(parseDotenv(text)).toEqual({ vars: { A: "1", D: "ok" }, broken: [2, 3, 4, 5, 6, 8, 9] });
  });
});

describe("envFilePath", () => {
  it.each([
    { name: ".env", path: "/p/.env" },
    { name: "config/.env.local", path: "/p/config/.env.local" },
    { name: "../.env", path: undefined },
    { name: "a/../../.env", path: undefined },
    { name: "/etc/passwd", path: undefined },
    { name: "~/.env", path: undefined },
    { name: "", path: undefined },
  ])("$name gives $path", ({ name, path }) => {
    expect(envFilePath("/p/", name)).toBe(path);
  });
});
