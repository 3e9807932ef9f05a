import { describe, expect, it } from "vitest";
import { baseName, formatClockTime, formatDuration, formatRelativeTime, parseDuration, slugify } from "./formats";

const S = 1000;
const MIN = 60 * S;
const H = 60 * MIN;

describe("formatRelativeTime", () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0);

  it.each([
    { label: "0 s", ago: 0, expected: "just now" },
    { label: "44 s", ago: 44 * S, expected: "just now" },
    { label: "44.499 s", ago: 44_499, expected: "just now" },
    { label: "44.5 s (rounds to 45 s)", ago: 44_500, expected: "1 min ago" },
    { label: "45 s", ago: 45 * S, expected: "1 min ago" },
    { label: "89 s", ago: 89 * S, expected: "1 min ago" },
    { label: "90 s", ago: 90 * S, expected: "2 min ago" },
    { label: "59 min 29 s", ago: 59 * MIN + 29 * S, expected: "59 min ago" },
    { label: "59 min 30 s", ago: 59 * MIN + 30 * S, expected: "1h ago" },
    { label: "89 min 29 s", ago: 89 * MIN + 29 * S, expected: "1h ago" },
    { label: "89 min 30 s", ago: 89 * MIN + 30 * S, expected: "2h ago" },
    { label: "23 h 29 min", ago: 23 * H + 29 * MIN, expected: "23h ago" },
    { label: "23 h 30 min", ago: 23 * H + 30 * MIN, expected: "yesterday" },
    { label: "35 h 29 min", ago: 35 * H + 29 * MIN, expected: "yesterday" },
    { label: "35 h 30 min", ago: 35 * H + 30 * MIN, expected: "2d ago" },
    { label: "155 h 29 min", ago: 155 * H + 29 * MIN, expected: "6d ago" },
    { label: "a time in the future", ago: -5 * MIN, expected: "just now" },
  ])("$label ago gives $expected", ({ ago, expected }) => {
    expect(formatRelativeTime(now - ago, now)).toBe(expected);
  });

  it.each([
    { label: "155 h 30 min", ago: 155 * H + 30 * MIN },
    { label: "7 days", ago: 7 * 24 * H },
    { label: "400 days", ago: 400 * 24 * H },
  ])("$label ago gives the short date of the time itself", ({ ago }) => {
    const short = (t: number) => new Date(t).toLocaleDateString(undefined, { dateStyle: "short" });
    const text = formatRelativeTime(now - ago, now);
    expect(text).toBe(short(now - ago));
    expect(text).not.toBe(short(now));
    expect(text).not.toMatch(/:/); // no time of day
  });

  it.each([{ time: undefined }, { time: 0 }])("time $time gives never run", ({ time }) => {
    expect(formatRelativeTime(time, now)).toBe("never run");
  });

  it("measures against the current time by default", () => {
    expect(formatRelativeTime(Date.now() - 3 * H)).toBe("3h ago");
  });
});

describe("formatDuration", () => {
  it.each([
    { ms: 0, expected: "0ms" },
    { ms: 250, expected: "250ms" },
    { ms: 999, expected: "999ms" },
    { ms: 1000, expected: "1.0s" },
    { ms: 1250, expected: "1.3s" }, // an exact tie goes up
    { ms: 1150, expected: "1.1s" }, // 1.15 is 1.1499... as a double
    { ms: 5000, expected: "5.0s" },
    { ms: 12000, expected: "12.0s" },
    { ms: 59_940, expected: "59.9s" },
    { ms: 60_000, expected: "1m 00s" },
    { ms: 61_000, expected: "1m 01s" },
    { ms: 69_499, expected: "1m 09s" },
    { ms: 69_500, expected: "1m 10s" },
    { ms: 119_499, expected: "1m 59s" },
    { ms: 119_500, expected: "2m 00s" }, // the remainder rounds to 60 and carries
    { ms: 125_000, expected: "2m 05s" },
    { ms: 61 * MIN + 1 * S, expected: "61m 01s" },
  ])("$ms ms gives $expected", ({ ms, expected }) => {
    expect(formatDuration(ms)).toBe(expected);
  });
});

describe("parseDuration", () => {
  it.each([
    { input: "5s", expected: 5000 },
    { input: "250", expected: 250 },
    { input: "250ms", expected: 250 },
    { input: "1.5m", expected: 90_000 },
    { input: "2H", expected: 7_200_000 },
    { input: "3Ms", expected: 3 },
    { input: "  10 s  ", expected: 10_000 },
    { input: "10\ts", expected: 10_000 },
    { input: "0", expected: 0 },
    { input: "0.0004s", expected: 0 },
    { input: "0.0005s", expected: 1 }, // a half rounds up
    { input: "1.0005s", expected: 1001 }, // even where the double lies below the half
    { input: "0.5", expected: 1 },
    { input: "007s", expected: 7000 },
  ])("$input gives $expected", ({ input, expected }) => {
    expect(parseDuration(input)).toBe(expected);
  });

  it.each([
    { input: ".5s" },
    { input: "5.s" },
    { input: "-5s" },
    { input: "+5s" },
    { input: "5 sec" },
    { input: "5 min" },
    { input: "1e3" },
    { input: "5s5" },
    { input: "1,5s" },
    { input: "s" },
    { input: "" },
    { input: "   " },
    { input: "٣s" }, // digits other than 0 to 9
    { input: null },
    { input: undefined },
  ])("$input gives none", ({ input }) => {
    expect(parseDuration(input)).toBeUndefined();
  });
});

describe("baseName", () => {
  it.each([
    { path: "/Users/me/scripts/seed.mjs", expected: "seed.mjs" },
    { path: "~/Work/", expected: "Work" },
    { path: "C:\\Users\\me\\flow.mjs", expected: "flow.mjs" },
    { path: "a/b\\c", expected: "c" },
    { path: "file.txt", expected: "file.txt" },
    { path: "", expected: "" },
    { path: "/", expected: "/" },
    { path: "//\\", expected: "//\\" },
  ])("$path gives $expected", ({ path, expected }) => {
    expect(baseName(path)).toBe(expected);
  });
});

describe("slugify", () => {
  it.each([
    { title: "Reset DB + seed", expected: "reset-db-seed" },
    { title: "Café Crème", expected: "cafe-creme" },
    { title: "Straße", expected: "stra-e" },
    { title: "ﬁle №5", expected: "file-no5" }, // compatibility decomposition
    { title: "Привет", expected: "project" },
    { title: "!!! ... ???", expected: "project" },
    { title: "", expected: "project" },
    { title: "-Edge-", expected: "edge" },
    { title: "  -- Edge case --  ", expected: "edge-case" },
    { title: "my app 2.0", expected: "my-app-2-0" },
  ])("$title gives $expected", ({ title, expected }) => {
    expect(slugify(title, "project")).toBe(expected);
  });

  it("uses the fallback word it is given", () => {
    expect(slugify("…", "script")).toBe("script");
  });
});

describe("formatClockTime", () => {
  it.each([
    { label: "pads every part", at: [2026, 11, 13, 9, 5, 7, 42], text: "09:05:07.042" },
    { label: "the last moment of a day", at: [2026, 11, 13, 23, 59, 59, 999], text: "23:59:59.999" },
    { label: "midnight", at: [2027, 0, 1, 0, 0, 0, 0], text: "00:00:00.000" },
  ] as const)("$label, in local time", ({ at, text }) => {
    const [year, month, day, hours, minutes, seconds, ms] = at;
    expect(formatClockTime(new Date(year, month, day, hours, minutes, seconds, ms).getTime())).toBe(text);
  });
});
