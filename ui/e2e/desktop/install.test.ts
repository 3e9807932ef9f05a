// scripts/install into a throwaway PREFIX (with a space in its path): what it
// puts there validates and is complete, the installed binary serves the files
// the app ships with, and the uninstall removes exactly what was installed.
import { spawnSync } from "node:child_process";
import {
  accessSync,
  constants,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { PDFDocument } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { identifier, launch, uiRoot } from "./harness";

const installScript = resolve(uiRoot, "../scripts/install");

function run(command: string, args: string[], env: Record<string, string> = {}) {
  const result = spawnSync(command, args, { env: { ...process.env, ...env }, encoding: "utf8", timeout: 600_000 });
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

/** Width and height from a PNG's header, or null when the bytes are not a PNG. */
function pngSize(bytes: Buffer): [number, number] | null {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature) || bytes.toString("latin1", 12, 16) !== "IHDR") return null;
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/** Every path under a folder, relative to it. */
function tree(folder: string): string[] {
  return readdirSync(folder, { recursive: true, encoding: "utf8" }).sort();
}

describe("scripts/install", () => {
  let scratch: string;
  let prefix: string;
  const at = (path: string) => join(prefix, path);

  beforeAll(() => {
    scratch = mkdtempSync(join(tmpdir(), "vexa-install-"));
    prefix = join(scratch, "my prefix");
    // Something of the user's own in a folder the install shares.
    mkdirSync(join(prefix, "share/applications"), { recursive: true });
    writeFileSync(join(prefix, "share/applications/other.desktop"), "[Desktop Entry]\n");
    const install = run(installScript, [], { PREFIX: prefix });
    expect(install.status, install.output).toBe(0);
  }, 600_000);
  afterAll(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it("installs a desktop entry and metainfo that validate, starting the installed binary", () => {
    const entry = at(`share/applications/${identifier}.desktop`);
    const metainfo = at(`share/metainfo/${identifier}.metainfo.xml`);
    const desktop = run("desktop-file-validate", [entry]);
    expect(desktop, desktop.output).toEqual({ status: 0, output: "" });
    const appstream = run("appstreamcli", ["validate", "--no-net", metainfo]);
    expect(appstream.status, appstream.output).toBe(0);
    const binary = at("bin/vexa-home");
    accessSync(binary, constants.X_OK);
    expect(readFileSync(entry, "utf8")).toContain(`\nExec="${binary}"\n`);
    expect(readFileSync(entry, "utf8")).toContain(`\nIcon=${identifier}\n`);
  });

  it.each([16, 22, 24, 32, 48, 64, 128, 256, 512])("installs the %i px icon in the hicolor theme", (size) => {
    const icon = readFileSync(at(`share/icons/hicolor/${size}x${size}/apps/${identifier}.png`));
    expect(pngSize(icon)).toEqual([size, size]);
  });

  it("installs the scalable icon", () => {
    const svg = readFileSync(at(`share/icons/hicolor/scalable/apps/${identifier}.svg`), "utf8");
    expect(svg).toMatch(/^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
  });

  it("the installed binary serves the files the app ships with, with their types", async () => {
    const app = await launch({ binary: at("bin/vexa-home") });
    try {
      const { icon, files } = await app.run<{ icon: string; files: Record<string, [string, string]> }>(`
        const icon = document.querySelector('link[rel="icon"]').getAttribute("href");
        const paths = [icon, "/doors-app-intro.pdf", "/vexa-3d-icon.svg", "/vexa.png", "/vexaapp.png",
          "/vexaflow2.png", "/icon.png", "/icon-vexa.png", "/icon-vexa-xs.png", "/icon-large.png",
          "/icon-large-light.png"];
        const entries = [];
        for (const path of paths) {
          const response = await fetch(path);
          const bytes = new Uint8Array(await response.arrayBuffer());
          let text = "";
          for (const byte of bytes) text += String.fromCharCode(byte);
          entries.push([path, [response.headers.get("content-type"), btoa(text)]]);
        }
        return { icon, files: Object.fromEntries(entries) };`);
      const body = (path: string) => Buffer.from(files[path]![1], "base64");
      const types = Object.fromEntries(Object.entries(files).map(([path, [type]]) => [path, type]));
      expect(icon).toMatch(/^\/assets\/app-icon-[\w-]+\.png$/);
      expect(types).toEqual({
        [icon]: "image/png",
        "/doors-app-intro.pdf": "application/pdf",
        "/vexa-3d-icon.svg": "image/svg+xml",
        "/vexa.png": "image/png",
        "/vexaapp.png": "image/png",
        "/vexaflow2.png": "image/png",
        "/icon.png": "image/png",
        "/icon-vexa.png": "image/png",
        "/icon-vexa-xs.png": "image/png",
        "/icon-large.png": "image/png",
        "/icon-large-light.png": "image/png",
      });
      expect(pngSize(body(icon))).toEqual([256, 256]);
      expect(pngSize(body("/icon-vexa-xs.png"))).toEqual([32, 32]);
      expect(pngSize(body("/icon-large-light.png"))).toEqual([1024, 1024]);
      expect(pngSize(body("/vexaapp.png"))).toEqual([1200, 630]);
      const intro = await PDFDocument.load(body("/doors-app-intro.pdf"));
      expect([intro.getTitle(), intro.getPageCount()]).toEqual(["VEXA Home: an introduction", 5]);
    } finally {
      await app.close();
    }
  });

  it.each(["a$b", 'a"b', "a%b"])("refuses the PREFIX %s, which the desktop entry could not name as is", (name) => {
    const odd = join(scratch, name);
    const refused = run(installScript, [], { PREFIX: odd });
    expect(refused.status, refused.output).toBe(2);
    expect(existsSync(odd)).toBe(false);
  });

  it("installing again and then uninstalling removes what was installed and nothing else", () => {
    const reinstall = run(installScript, [], { PREFIX: prefix });
    expect(reinstall.status, reinstall.output).toBe(0);
    const uninstall = run(installScript, ["--uninstall"], { PREFIX: prefix });
    expect(uninstall.status, uninstall.output).toBe(0);
    expect(tree(prefix)).toEqual(["share", "share/applications", "share/applications/other.desktop"]);
    const again = run(installScript, ["--uninstall"], { PREFIX: prefix });
    expect(again).toEqual({ status: 0, output: `VEXA Home is not installed under ${prefix}\n` });
  });
});
