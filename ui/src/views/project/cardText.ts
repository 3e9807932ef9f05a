// The texts cards show: short addresses, link initials, titles, the last run.
import { formatRelativeTime } from "../../doors/formats";
import type { PastRun } from "../../run/history";

/** Host (with port) and path of a URL, the path left out when it is "/"; the text itself when it is no URL. */
export function shortAddress(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return text;
  }
  return url.pathname === "/" ? url.host : `${url.host}${url.pathname}`;
}

/** The first two letters or digits of a link's title, upper-cased; "↗" when it has none. */
export function linkInitials(title: string): string {
  const letters = [...title.replace(/[^\p{L}\p{N}]/gu, "")].slice(0, 2).join("");
  return letters ? letters.toUpperCase() : "↗";
}

/** A record's title as text; a hand-edited file may hold anything there. */
export function titleText(record: { title?: unknown }): string {
  return typeof record.title === "string" ? record.title : String(record.title ?? "");
}

/** How a card marks its door's last run: live, failed, or neither. */
export function lastRunTone(run: PastRun | undefined): "running" | "failed" | undefined {
  if (run?.status === "running") return "running";
  return run?.status === "failed" ? "failed" : undefined;
}

/**
 * What a card says of its door's last run at `now`: while it runs, what it is
 * doing; once over, its result (but for a success) and when it started. Without
 * the run, when the door last ran.
 */
export function lastRunText(run: PastRun | undefined, lastRunAt: number | undefined, now: number): string {
  if (!run) return formatRelativeTime(lastRunAt, now);
  if (run.status === "running") {
    if (run.steps.some((step) => step.busyPort)) return "Waiting for an answer";
    const restartAt = run.steps.find((step) => step.restartAt !== undefined)?.restartAt;
    const seconds = restartAt === undefined ? 0 : Math.ceil((restartAt - now) / 1000);
    return seconds > 0 ? `Restarting in ${seconds} s` : "\u25CF Running";
  }
  const ago = formatRelativeTime(run.startedAt, now);
  if (run.status === "failed") return `${run.steps.some((step) => step.gaveUp) ? "Gave up" : "Failed"} \u00B7 ${ago}`;
  return run.status === "stopped" ? `Stopped \u00B7 ${ago}` : ago;
}
