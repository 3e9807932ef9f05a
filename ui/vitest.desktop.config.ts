import { defineConfig } from "vitest/config";

// The desktop end-to-end suites: one real window at a time.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/desktop/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
