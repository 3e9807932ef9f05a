import { defineConfig } from "vitest/config";

// End-to-end suites: the real desktop window (one at a time) and the browser
// preview in Chromium. Both need a display; the test command gives them Xvfb.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
