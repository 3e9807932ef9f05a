// Renders the brand's SVG drawings into the PNG files the app ships with and
// writes the introduction PDF, while Vite builds the UI; nothing generated is
// kept in the repository.
//
// - `import url from "./picture.svg?png"` gives the address of the drawing
//   rendered as a PNG at its own width (a data URL while serving).
// - The document's icon is the application icon, "/assets/app-icon-{hash}.png".
// - The build adds the root files that no view references (brand images, the
//   introduction, and the screenshots of the main window and of the flow
//   builder page when a test run has left them) and writes the desktop's icon theme (hicolor) outside the
//   build output, for scripts/install: it is not compiled into the binary.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { Resvg } from "@resvg/resvg-js";
import type { Plugin, ResolvedConfig } from "vite";
import { introPdf } from "./intro.ts";

const appIcon = "src/assets/app-icon.svg";

/** Root files rendered from a drawing at a width in pixels. */
const rootImages = [
  { file: "vexa.png", source: "brand/wordmark.svg", width: 1200 },
  { file: "vexaapp.png", source: "brand/lockup.svg", width: 1200 },
  { file: "vexaflow2.png", source: "brand/flow-mark.svg", width: 1200 },
  { file: "icon.png", source: appIcon, width: 512 },
  { file: "icon-vexa.png", source: appIcon, width: 256 },
  { file: "icon-vexa-xs.png", source: appIcon, width: 32 },
  { file: "icon-large.png", source: appIcon, width: 1024 },
  { file: "icon-large-light.png", source: "brand/app-icon-light.svg", width: 1024 },
];

/** Root files copied from the end-to-end tests' screenshots; a build without them leaves them out. */
const screenshots = ["doors.png", "wf.png"];

/** The icon sizes a Linux desktop looks up in the hicolor theme. */
export const desktopIconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

/** Renders a drawing to PNG, at the given width or else at its own. */
export function renderPng(svg: string, width?: number): Buffer {
  const fitTo = width === undefined ? ({ mode: "original" } as const) : ({ mode: "width", value: width } as const);
  // The drawings hold no text: no system font is needed, so every machine renders the same pixels.
  return new Resvg(svg, { fitTo, font: { loadSystemFonts: false } }).render().asPng();
}

/** "assets/{name}-{hash}.png", named from the content like Vite's own assets. */
function hashedAsset(name: string, png: Buffer): string {
  const hash = createHash("sha256").update(png).digest("base64url").slice(0, 8);
  return `assets/${name}-${hash}.png`;
}

const dataUrl = (png: Buffer) => `data:image/png;base64,${png.toString("base64")}`;

export interface BrandOptions {
  /** The application identifier: the icon's name in the theme. */
  identifier: string;
  /** Where the build writes the desktop's icon theme, relative to the UI's root. */
  desktopDir: string;
  /** Where the end-to-end tests keep their screenshots, relative to the UI's root. */
  screenshotsDir: string;
}

export function brandAssets({ identifier, desktopDir, screenshotsDir }: BrandOptions): Plugin {
  let config: ResolvedConfig;
  const source = (path: string) => readFileSync(resolve(config.root, path), "utf8");

  return {
    name: "vexa-brand",
    // Ahead of Vite's own asset handling, which would otherwise serve the SVG itself.
    enforce: "pre",
    configResolved(resolved) {
      config = resolved;
    },

    load(id) {
      if (!id.endsWith(".svg?png")) return null;
      const file = id.slice(0, -"?png".length);
      this.addWatchFile(file);
      const png = renderPng(readFileSync(file, "utf8"));
      if (config.command === "serve") return `export default ${JSON.stringify(dataUrl(png))};`;
      const fileName = hashedAsset(basename(file, ".svg"), png);
      this.emitFile({ type: "asset", fileName, source: png });
      return `export default ${JSON.stringify(config.base + fileName)};`;
    },

    transformIndexHtml() {
      const png = renderPng(source(appIcon));
      const href = config.command === "serve" ? dataUrl(png) : config.base + hashedAsset("app-icon", png);
      return [{ tag: "link", attrs: { rel: "icon", type: "image/png", href }, injectTo: "head" }];
    },

    async buildStart() {
      if (config.command !== "build") return;
      const icon = renderPng(source(appIcon));
      this.emitFile({ type: "asset", fileName: hashedAsset("app-icon", icon), source: icon });
      const rendered = new Map<string, Buffer>();
      for (const { file, source: path, width } of rootImages) {
        const png = renderPng(source(path), width);
        rendered.set(file, png);
        this.emitFile({ type: "asset", fileName: file, source: png });
      }
      this.emitFile({ type: "asset", fileName: "vexa-3d-icon.svg", source: source("brand/3d-icon.svg") });
      const pdf = await introPdf({ icon: rendered.get("icon-vexa.png")!, wordmark: rendered.get("vexa.png")! });
      this.emitFile({ type: "asset", fileName: "doors-app-intro.pdf", source: pdf });
      for (const file of screenshots) {
        const shot = resolve(config.root, screenshotsDir, file);
        if (existsSync(shot)) this.emitFile({ type: "asset", fileName: file, source: readFileSync(shot) });
      }
    },

    writeBundle() {
      const theme = resolve(config.root, desktopDir, "icons/hicolor");
      rmSync(theme, { recursive: true, force: true });
      const svg = source(appIcon);
      for (const size of desktopIconSizes) {
        const folder = join(theme, `${size}x${size}/apps`);
        mkdirSync(folder, { recursive: true });
        writeFileSync(join(folder, `${identifier}.png`), renderPng(svg, size));
      }
      mkdirSync(join(theme, "scalable/apps"), { recursive: true });
      writeFileSync(join(theme, `scalable/apps/${identifier}.svg`), svg);
    },
  };
}
