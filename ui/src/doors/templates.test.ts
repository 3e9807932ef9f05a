import { spawnSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { SCRIPT_TEMPLATES, scriptTemplate } from "./templates";

const folder = mkdtempSync(join(tmpdir(), "vexa-templates-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function nodeCheck(name: string, body: string) {
  const file = join(folder, `${name}.mjs`);
  writeFileSync(file, body);
  return spawnSync(process.execPath, ["--check", file], { encoding: "utf8" });
}

describe("script templates", () => {
  it("are offered as blank, shell and http with their labels and hints", () => {
    expect(SCRIPT_TEMPLATES.map(({ key, label, hint }) => ({ key, label, hint }))).toEqual([
      { key: "blank", label: "Blank", hint: "console.log + env" },
      { key: "shell", label: "Shell chain", hint: "execSync, one by one" },
      { key: "http", label: "HTTP call", hint: "fetch + JSON" },
    ]);
    expect(scriptTemplate("http")).toBe(SCRIPT_TEMPLATES[2]);
    expect(scriptTemplate("python")).toBeUndefined();
  });

  it("writes the blank body line by line", () => {
    expect(scriptTemplate("blank")!.body("Reset DB")).toBe(
      "// Reset DB\n" +
        "// Runs with node in the project folder when you click the door.\n" +
        "// Env: DOOR_PROJECT_DIR, DOOR_PROJECT_ID, DOOR_TITLE, DOOR_FILE\n" +
        "\n" +
        "console.log(`Hello from ${process.env.DOOR_TITLE}`);\n" +
        "console.log(`cwd: ${process.cwd()}`);\n",
    );
  });

  it.each(SCRIPT_TEMPLATES.map((template) => ({ key: template.key, template })))(
    "$key: titled after the door, one final newline, a module node accepts",
    ({ key, template }) => {
      const body = template.body("Ünïcode `title` ${x}");
      expect(body.startsWith("// Ünïcode `title` ${x}\n")).toBe(true);
      expect(body.endsWith("\n")).toBe(true);
      expect(body.endsWith("\n\n")).toBe(false);
      const check = nodeCheck(key, body);
      expect(check.stderr).toBe("");
      expect(check.status).toBe(0);
    },
  );

  it("keeps a title with line breaks inside the comment", () => {
    const body = scriptTemplate("shell")!.body("one\ntwo\r\nthree\u2028four");
    expect(body.split("\n")[0]).toBe("// one two three four");
    expect(nodeCheck("multiline", body).status).toBe(0);
  });

  it("runs the blank body with the door's title and folder", () => {
    const file = join(folder, "run-blank.mjs");
    writeFileSync(file, scriptTemplate("blank")!.body("Hi"));
    const run = spawnSync(process.execPath, [file], { cwd: folder, encoding: "utf8", env: { DOOR_TITLE: "My door" } });
    expect(run.stdout).toBe(`Hello from My door\ncwd: ${realpathSync(folder)}\n`);
    expect(run.status).toBe(0);
  });

  it("asks a JSON API that answers with full_name and stargazers_count", () => {
    const second = scriptTemplate("http")!.body("T").split("\n")[1];
    expect(second).toBe('const res = await fetch("https://api.github.com/repos/nodejs/node");');
  });
});
