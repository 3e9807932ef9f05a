// "● Running" while the door runs, else when it last ran.
import { formatRelativeTime } from "../../doors/formats";
import type { Door } from "../../doors/model";
import { useDoorRunning } from "../../run/useRuns";

export function LastRunText({ door }: { door: Door }) {
  const running = useDoorRunning(door.id);
  const lastRunAt = typeof door.lastRunAt === "number" ? door.lastRunAt : undefined;
  return (
    <span className="last-run" data-running={running}>
      {running ? "● Running" : formatRelativeTime(lastRunAt)}
    </span>
  );
}
