// The built UI served by Vite's preview server on loopback, and Debian's
// Chromium to look at it: what every browser-preview suite starts with.
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { preview, type PreviewServer } from "vite";

export interface BrowserPreview {
  browser: Browser;
  /** The preview server's address, ending in "/". */
  url: string;
  close(): Promise<void>;
}

export async function startPreview(): Promise<BrowserPreview> {
  const server: PreviewServer = await preview({
    root: resolve(__dirname, "../.."),
    preview: { port: 0, host: "127.0.0.1" },
    logLevel: "silent",
  });
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    url: server.resolvedUrls?.local[0] ?? "",
    async close() {
      await browser.close();
      await new Promise<void>((done) => server.httpServer.close(() => done()));
    },
  };
}
