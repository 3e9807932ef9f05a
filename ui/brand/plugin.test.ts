// @vitest-environment node
// A real build of the UI with the brand plugin, into a throwaway folder.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { afterAll, expect, it } from "vitest";
import { brandAssets } from "./plugin.ts";

const scratch = mkdtempSync(join(tmpdir(), "vexa-brand-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

it("carries the screenshots a test run left as root files, and builds without the ones it did not", async () => {
  const shots = join(scratch, "screenshots");
  const out = join(scratch, "dist");
  const doors = Buffer.from("\x89PNG\r\n\x1a\n the main window", "latin1");
  mkdirSync(shots);
  writeFileSync(join(shots, "doors.png"), doors);
  await build({
    configFile: false,
    root: resolve(__dirname, ".."),
    logLevel: "silent",
    plugins: [
      react(),
      brandAssets({ identifier: "test.brand", desktopDir: join(scratch, "desktop"), screenshotsDir: shots }),
    ],
    build: { outDir: out, emptyOutDir: true },
  });
  const root = readdirSync(out);
  expect(root).toEqual(expect.arrayContaining(["index.html", "doors-app-intro.pdf", "vexa.png", "doors.png"]));
  expect(root).not.toContain("wf.png");
  expect(readFileSync(join(out, "doors.png"))).toEqual(doors);
}, 60_000);
