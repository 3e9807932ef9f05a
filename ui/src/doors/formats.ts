// Small pure text helpers shared by the views and the run engine: how long ago
// something ran, how long a run took, reading a typed duration, the last
// segment of a path, the slug of a title and the clock time of a log line.

/** "never run", "just now", "{n} min ago", "{n}h ago", "yesterday", "{n}d ago", or the date itself. */
export function formatRelativeTime(time: number | null | undefined, now: number = Date.now()): string {
  if (!time) return "never run";
  // Each step rounds the value of the step before it (not the raw difference);
  // Math.round rounds a half up, and every value here is at least 0.
  const seconds = Math.max(0, Math.round((now - time) / 1000));
  if (seconds < 45) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.round(hours / 24);
  if (days === 1) return "yesterday";
  if (days < 7) return `${days}d ago`;
  return new Date(time).toLocaleDateString(undefined, { dateStyle: "short" });
}

/** "250ms", "1.3s", "2m 05s" for a whole, non-negative number of milliseconds. */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${ms}ms`;
  // toFixed rounds the double itself to the nearest tenth and takes the larger
  // value on an exact tie: 1250 ms gives 1.3s, while 1150 ms (1.149999... in
  // double precision) gives 1.1s.
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)}s`;
  let minutes = Math.floor(ms / 60_000);
  let seconds = Math.round((ms % 60_000) / 1000);
  // A remainder of 59.5 s or more rounds to 60: carry it into the minutes
  // (119500 ms reads "2m 00s", never "1m 60s").
  if (seconds === 60) {
    minutes += 1;
    seconds = 0;
  }
  return `${minutes}m ${String(seconds).padStart(2, "0")}s`;
}

const DURATION = /^(\d+)(?:\.(\d+))?\s*(ms|s|m|h)?$/i;
const UNIT_MS: Record<string, bigint> = { ms: 1n, s: 1000n, m: 60_000n, h: 3_600_000n };

/** Milliseconds of "5s", "1.5m", "2H", "250" (no unit: milliseconds); undefined for anything else. */
export function parseDuration(text: string | null | undefined): number | undefined {
  const match = DURATION.exec((text ?? "").trim());
  if (!match) return undefined;
  const [, whole = "", fraction = "", unit = "ms"] = match;
  // Exact decimal arithmetic, so that a half (say "1.0005s") rounds up rather
  // than falling to whichever side of it the nearest double lies.
  const numerator = BigInt(whole + fraction) * (UNIT_MS[unit.toLowerCase()] ?? 1n);
  const denominator = 10n ** BigInt(fraction.length);
  return Number((2n * numerator + denominator) / (2n * denominator));
}

/** The last segment of a path split at "/" and "\"; the path itself when it has none. */
export function baseName(path: string): string {
  return (
    path
      .split(/[/\\]/)
      .filter((piece) => piece !== "")
      .at(-1) ?? path
  );
}

/** Lower-case ASCII letters and digits joined by single dashes; `fallback` when nothing is left. */
export function slugify(title: string, fallback: string): string {
  const slug = title
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
  return slug || fallback;
}

/** A moment as "HH:MM:SS.mmm" in local time, as log lines show when they arrived. */
export function formatClockTime(time: number): string {
  const at = new Date(time);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}.${String(at.getMilliseconds()).padStart(3, "0")}`;
}

/** Why a regular expression's text does not compile, or undefined when it does. */
export function patternProblem(source: string): string | undefined {
  try {
    new RegExp(source);
    return undefined;
  } catch (error) {
    return `Not a valid pattern: ${error instanceof Error ? error.message : String(error)}`;
  }
}
