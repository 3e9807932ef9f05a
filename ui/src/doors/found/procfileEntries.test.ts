import { describe, expect, it } from "vitest";
import { procfileEntries } from "./procfileEntries";

describe("procfileEntries", () => {
  it("takes name: command lines as written, passing over comments, blanks and lines without a colon", () => {
    const text = [
      "# processes",
      "",
      "web: bundle exec rails server -p $PORT",
      "worker:   node worker.js --queue=a:b  ",
      "release",
      "not a name: echo",
      "empty:",
      "worker: node other.js",
      "  clock: node clock.js\r",
    ].join("\n");
    expect(procfileEntries(text)).toEqual([
      // The port is named by a variable: the step keeps running without a port to wait for.
      { name: "web", cmd: "bundle exec rails server -p $PORT", background: true },
      { name: "worker", cmd: "node worker.js --queue=a:b", background: true },
      { name: "clock", cmd: "node clock.js", background: true },
    ]);
  });

  it("makes every entry a background step, a known server with its port", () => {
    expect(procfileEntries("web: node server.js\nassets: npx vite\n")).toEqual([
      { name: "web", cmd: "node server.js", background: true },
      { name: "assets", cmd: "npx vite", background: true, waitPort: 5173 },
    ]);
  });
});
