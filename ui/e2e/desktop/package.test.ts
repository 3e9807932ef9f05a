// scripts/package builds the Debian package: its fields, its files, the
// packaged binary's version and lintian's verdict, read from the .deb itself.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { identifier, uiRoot } from "./harness";

const root = resolve(uiRoot, "..");

function run(command: string, args: string[]) {
  const result = spawnSync(command, args, { cwd: root, encoding: "utf8", timeout: 600_000 });
  return { status: result.status, stdout: result.stdout, output: `${result.stdout}${result.stderr}` };
}

describe("scripts/package", () => {
  let deb: string;
  let scratch: string;
  let fields: Record<string, string>;

  beforeAll(() => {
    const built = run(join(root, "scripts/package"), []);
    expect(built.status, built.output).toBe(0);
    const name = /^built (build\/\S+\.deb)$/m.exec(built.stdout)?.[1];
    expect(name, built.output).toBeDefined();
    deb = join(root, name!);
    const control = run("dpkg-deb", ["--field", deb]);
    expect(control.status, control.output).toBe(0);
    fields = Object.fromEntries(
      control.stdout
        .split(/\n(?=\S)/)
        .map((field) => /^([\w-]+): ?([\s\S]*)$/.exec(field.trim()))
        .filter((match) => match !== null)
        .map((match) => [match[1]!, match[2]!]),
    );
    scratch = mkdtempSync(join(tmpdir(), "vexa-package-"));
    const extracted = run("dpkg-deb", ["--extract", deb, scratch]);
    expect(extracted.status, extracted.output).toBe(0);
  }, 900_000);
  afterAll(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it("is named for its package, version and architecture, and depends on the libraries the binary links", () => {
    const arch = run("dpkg", ["--print-architecture"]).stdout.trim();
    expect(fields).toMatchObject({ Package: "vexa-home", Architecture: arch, Section: "devel" });
    expect(deb).toBe(join(root, `build/vexa-home_${fields.Version}_${arch}.deb`));
    const depends = fields.Depends!.split(/,\s*/).map((entry) => entry.split(" ")[0]);
    expect(depends).toEqual(expect.arrayContaining(["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0"]));
    expect(fields.Maintainer).toMatch(/^[^<>]+ <[^@\s]+@[^@\s]+>$/);
  });

  it("holds the binary, the desktop entry, the metainfo, the hicolor icons and its documents", () => {
    const icons = readdirSync(join(uiRoot, "dist-desktop/icons/hicolor"), { recursive: true, encoding: "utf8" })
      .filter((path) => /\.(png|svg)$/.test(path))
      .map((path) => `./usr/share/icons/hicolor/${path}`);
    const listing = run("dpkg-deb", ["--contents", deb]).stdout.trim().split("\n");
    const files = listing
      .filter((line) => !line.startsWith("d"))
      .map((line) => {
        const [mode, owner, , , , path] = line.split(/\s+/);
        return `${mode} ${owner} ${path}`;
      });
    expect(files.sort()).toEqual(
      [
        "-rwxr-xr-x root/root ./usr/bin/vexa-home",
        "-rw-r--r-- root/root ./usr/lib/vexa-home/libvexa-home-window.so",
        `-rw-r--r-- root/root ./usr/share/applications/${identifier}.desktop`,
        `-rw-r--r-- root/root ./usr/share/metainfo/${identifier}.metainfo.xml`,
        "-rw-r--r-- root/root ./usr/share/doc/vexa-home/copyright",
        "-rw-r--r-- root/root ./usr/share/doc/vexa-home/changelog.gz",
        "-rw-r--r-- root/root ./usr/share/lintian/overrides/vexa-home",
        ...icons.map((path) => `-rw-r--r-- root/root ${path}`),
      ].sort(),
    );
    expect(icons).toContain(`./usr/share/icons/hicolor/scalable/apps/${identifier}.svg`);
    expect(
      listing.filter((line) => line.startsWith("d")).every((line) => line.startsWith("drwxr-xr-x root/root")),
    ).toBe(true);
  });

  it("carries one version: the packaged binary's --version, the changelog's and a metainfo release", () => {
    const version = run(join(scratch, "usr/bin/vexa-home"), ["--version"]);
    expect(version).toMatchObject({ status: 0, stdout: `VEXA Home ${fields.Version}\n` });
    const changelog = run("sh", ["-c", `gzip -dc "${join(scratch, "usr/share/doc/vexa-home/changelog.gz")}"`]);
    expect(changelog.stdout.split("\n")[0]).toBe(`vexa-home (${fields.Version}) unstable; urgency=medium`);
    const metainfo = readFileSync(join(scratch, `usr/share/metainfo/${identifier}.metainfo.xml`), "utf8");
    expect(metainfo).toContain(`<release version="${fields.Version}"`);
    const entry = run("desktop-file-validate", [join(scratch, `usr/share/applications/${identifier}.desktop`)]);
    expect(entry).toMatchObject({ status: 0, output: "" });
  });

  it("passes lintian without an error or a warning", () => {
    const lintian = run("lintian", ["--fail-on", "error,warning", "--tag-display-limit", "0", deb]);
    expect(lintian.status, lintian.output).toBe(0);
  });
});
