// ESLint for the UI: TypeScript and React hooks rules, and the one direction of
// imports. From the bottom up: the host module, state holders and the editor
// app table; then doors/; then run/; then views/; then main.tsx. A module may
// import only from its own layer and those below it.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "eslint/config";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const bottom = ["./src/host.ts", "./src/state", "./src/apps"];
const layers = [bottom, ["./src/doors"], ["./src/run"], ["./src/views"], ["./src/main.tsx"]];

// Each layer may not import from any layer above it. The state holders' one
// look upwards, the record types of doors/model for the overlay flags, is
// allowed as a type-only import by the rule after this one.
const zones = layers.flatMap((targets, level) =>
  targets.flatMap((target) =>
    layers
      .slice(level + 1)
      .flat()
      .filter((from) => !(target === "./src/state" && from === "./src/doors"))
      .map((from) => ({
        target,
        from,
        message: "Imports run downwards only: host and state, doors, run, views, main.",
      })),
  ),
);

export default defineConfig(
  { basePath: ui, ignores: ["dist/**", "lint/**", "node_modules/**"] },
  {
    basePath: ui,
    files: ["src/**/*.{ts,tsx}", "e2e/**/*.ts"],
    extends: [tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    plugins: { "import-x": importX },
    settings: { "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })] },
    rules: {
      "import-x/no-restricted-paths": ["error", { basePath: ui, zones }],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // Warns where the React Compiler would skip a component (a virtualizer's hook); the app is not compiled with it.
      "react-hooks/incompatible-library": "off",
    },
  },
  {
    basePath: ui,
    files: ["src/state/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["../doors/*"],
              allowTypeImports: true,
              message: "State holders may take only types from doors/.",
            },
          ],
        },
      ],
    },
  },
);
