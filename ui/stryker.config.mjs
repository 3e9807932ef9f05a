// Mutation testing on demand: `npm run mutate -- src/doors/store.ts` (several
// files separated by commas). Not part of scripts/test or CI; no score target.
// TypeScript 7 has no compiler API: there is no TypeScript checker, and the
// tsconfig rewrite (for project references, which this project does not use)
// is pointed at no file so that it never calls that API. Changes to what runs
// when a module loads (its tables) would each need every test, so they are
// left out; `--ignoreStatic false` takes them in.
/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
export default {
  testRunner: "vitest",
  vitest: { configFile: "vite.config.ts" },
  coverageAnalysis: "perTest",
  checkers: [],
  ignoreStatic: true,
  tsconfigFile: "",
  reporters: ["clear-text", "progress"],
  tempDirName: ".stryker-tmp",
  cleanTempDir: "always",
};
