// The desktop flood benchmark runs through the UI's own vitest, from ui/:
//   npx vitest run --config ../bench/vitest.config.mjs
// Plain object, no imports: this folder has no node_modules of its own.
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";

export default {
  root: dirname(fileURLToPath(import.meta.url)),
  test: {
    environment: "node",
    globals: true,
    include: ["*.bench.ts"],
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 60_000,
  },
};
