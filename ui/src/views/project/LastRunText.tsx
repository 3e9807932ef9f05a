// A card's last run: what it is doing or how it ended, and when it started.
// With a run in the history it is a button that shows that run in the run
// view, its log read from disk, without running the door. The text ages with
// the clock: every few seconds, or every second while it counts down.
import type { Door } from "../../doors/model";
import { lastRunOfDoor, runHistory, showPastRun, type PastRun } from "../../run/history";
import { minuteClock, secondClock } from "../../state/clock";
import { reportError } from "../../state/toasts";
import { useStore } from "../../state/useStore";
import { lastRunText, lastRunTone, titleText } from "./cardText";

// A door whose data file says it ran after its newest run here (the file came
// from another machine, or the history was cleared) shows only that time.
const CLOCK_SLACK_MS = 5000;

function useLastRun(door: Door): PastRun | undefined {
  const lastRunAt = typeof door.lastRunAt === "number" ? door.lastRunAt : undefined;
  const run = useStore(runHistory, (history) => lastRunOfDoor(history, door.id));
  return run && (lastRunAt === undefined || run.startedAt >= lastRunAt - CLOCK_SLACK_MS) ? run : undefined;
}

export function LastRunText({ door }: { door: Door }) {
  const run = useLastRun(door);
  const lastRunAt = typeof door.lastRunAt === "number" ? door.lastRunAt : undefined;
  const counting = run?.status === "running" && run.steps.some((step) => step.restartAt !== undefined);
  const text = useStore(counting ? secondClock : minuteClock, (now) => lastRunText(run, lastRunAt, now));
  const tone = lastRunTone(run);
  if (!run) return <span className="last-run">{text}</span>;
  // Its name starts with the text it shows, so that a person who says what they see reaches it.
  return (
    <button
      type="button"
      className="last-run"
      data-tone={tone}
      aria-label={`${text}: show the last run of ${titleText(door)}`}
      onClick={() => showPastRun(run.id).catch(reportError)}
    >
      {text}
    </button>
  );
}
