// When a background service whose process ended starts again: its rule, the
// pause before each restart (1 s, doubling, at most 30 s) and when to give up
// (a sixth restart within two minutes).
import type { RestartRule, ShellStep } from "../doors/model";

export const RESTART_WINDOW_MS = 120_000;
export const MAX_RESTARTS = 5;
export const MAX_RESTART_PAUSE_MS = 30_000;

/** The step's rule; anything but the two restarting rules is "never". */
export function restartRuleOf(step: ShellStep): RestartRule {
  return step.restart === "always" || step.restart === "on-failure" ? step.restart : "never";
}

/** Whether a process that ended with `code` (null: by a signal) starts again. */
export function wantsRestart(rule: RestartRule, code: number | null): boolean {
  return rule === "always" || (rule === "on-failure" && code !== 0);
}

/** The restarts of one service step within one attempt. */
export class RestartHistory {
  private times: number[] = [];
  // Restarts since a process last stayed up for the whole window: the pause grows with it.
  private streak = 0;
  count = 0;

  /** The pause before the next restart, or null to give up. `upSince`: when the ended process started. */
  nextPause(now: number, upSince: number): number | null {
    if (now - upSince >= RESTART_WINDOW_MS) this.streak = 0;
    this.times = this.times.filter((time) => now - time < RESTART_WINDOW_MS);
    if (this.times.length >= MAX_RESTARTS) return null;
    return Math.min(MAX_RESTART_PAUSE_MS, 1000 * 2 ** this.streak);
  }

  record(now: number): void {
    this.times.push(now);
    this.streak += 1;
    this.count += 1;
  }
}
