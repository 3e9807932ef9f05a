import { describe, expect, it } from "vitest";
import { packageScripts } from "./packageScripts";

const manifest = (fields: object) => JSON.stringify(fields, null, 2);

describe("packageScripts", () => {
  it("offers every script in file order, lifecycle scripts as their own entries", () => {
    const text = manifest({
      scripts: { predev: "node setup.js", dev: "vite", build: "vite build", postbuild: "node done.js", test: "vitest" },
    });
    expect(packageScripts(text, new Set()).commands).toEqual([
      { name: "predev", cmd: "npm run predev", background: false },
      { name: "dev", cmd: "npm run dev", background: true, waitPort: 5173 },
      { name: "build", cmd: "npm run build", background: false },
      { name: "postbuild", cmd: "npm run postbuild", background: false },
      { name: "test", cmd: "npm run test", background: false },
    ]);
  });

  it.each([
    { label: "no lock file and no field", names: [], field: undefined, expected: "npm run dev" },
    { label: "package-lock.json", names: ["package-lock.json"], field: undefined, expected: "npm run dev" },
    { label: "pnpm-lock.yaml", names: ["pnpm-lock.yaml"], field: undefined, expected: "pnpm run dev" },
    { label: "yarn.lock", names: ["yarn.lock"], field: undefined, expected: "yarn run dev" },
    { label: "bun.lock", names: ["bun.lock"], field: undefined, expected: "bun run dev" },
    { label: "bun.lockb", names: ["bun.lockb"], field: undefined, expected: "bun run dev" },
    { label: "the packageManager field", names: [], field: "pnpm@9.1.0+sha256.abc", expected: "pnpm run dev" },
    { label: "a lock file over the field", names: ["yarn.lock"], field: "pnpm@9.1.0", expected: "yarn run dev" },
    { label: "an unknown manager in the field", names: [], field: "cargo@1", expected: "npm run dev" },
    { label: "a field that is not text", names: [], field: 7, expected: "npm run dev" },
  ])("runs scripts with the manager of $label", ({ names, field, expected }) => {
    const text = manifest({ packageManager: field, scripts: { dev: "x" } });
    expect(packageScripts(text, new Set(names)).commands[0]?.cmd).toBe(expected);
  });

  it.each([
    { script: "start", body: "node server.js", step: { background: true } },
    { script: "serve", body: "PORT=4000 node server.js", step: { background: true, waitPort: 4000 } },
    { script: "preview", body: "astro preview", step: { background: true, waitPort: 4321 } },
    { script: "watch", body: "tsc -w -p tsconfig.json", step: { background: true } },
    { script: "web", body: "next dev -p 3001", step: { background: true, waitPort: 3001 } },
    {
      script: "api",
      body: "cd api && python manage.py runserver 0.0.0.0:9000",
      step: { background: true, waitPort: 9000 },
    },
    { script: "rails", body: "bundle exec rails s", step: { background: true, waitPort: 3000 } },
    { script: "remix", body: "remix dev", step: { background: true, waitPort: 3000 } },
    { script: "site", body: "npx vite --port=$PORT", step: { background: true } },
    { script: "bundle", body: "vite build --watch", step: { background: false } },
    { script: "lint", body: "eslint -p 4000", step: { background: false } },
  ])("script $script ($body) runs as $step", ({ script, body, step }) => {
    const [found] = packageScripts(manifest({ scripts: { [script]: body } }), new Set()).commands;
    expect({ background: found?.background, waitPort: found?.waitPort }).toEqual({ waitPort: undefined, ...step });
  });

  it("keeps names as written and quotes them for the shell", () => {
    const long = "x".repeat(10_000);
    const text = manifest({
      scripts: { "a b": "1", "a;rm -rf ~": "2", "tab\there": "3", [long]: "4", "lint:fix": "5" },
    });
    expect(packageScripts(text, new Set()).commands.map(({ name, cmd }) => [name, cmd])).toEqual([
      ["a b", "npm run 'a b'"],
      ["a;rm -rf ~", "npm run 'a;rm -rf ~'"],
      ["tab\there", "npm run 'tab\there'"],
      [long, `npm run ${long}`],
      ["lint:fix", "npm run lint:fix"],
    ]);
  });

  it("leaves out scripts that are not text and names them", () => {
    const text = manifest({ scripts: { dev: "vite", n: 42, list: ["a"], none: null } });
    const found = packageScripts(text, new Set());
    expect(found.commands.map((c) => c.name)).toEqual(["dev"]);
    expect(found.notText).toEqual(["n", "list", "none"]);
  });

  it.each([
    { label: "no scripts", text: manifest({ name: "x" }) },
    { label: "scripts that are a list", text: manifest({ scripts: ["dev"] }) },
    { label: "scripts that are text", text: manifest({ scripts: "vite" }) },
    { label: "a byte-order mark", text: "\uFEFF{}" },
  ])("gives nothing for $label", ({ text }) => {
    expect(packageScripts(text, new Set())).toEqual({ commands: [], notText: [] });
  });

  it.each([
    { label: "broken JSON", text: '{"scripts": {"dev": "vite",}}', message: /JSON/ },
    { label: "a list", text: "[]", message: /^not a JSON object$/ },
    { label: "null", text: "null", message: /^not a JSON object$/ },
  ])("refuses $label", ({ text, message }) => {
    expect(() => packageScripts(text, new Set())).toThrow(message);
  });
});
