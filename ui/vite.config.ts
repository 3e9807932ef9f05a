/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { brandAssets } from "./brand/plugin.ts";

export default defineConfig({
  plugins: [
    react(),
    brandAssets({ identifier: "dev.vexa.home", desktopDir: "dist-desktop", screenshotsDir: "../build/screenshots" }),
  ],
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "brand/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
  },
});
