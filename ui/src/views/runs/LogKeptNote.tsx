// Says when the shown run's log could not be kept on disk (a full disk, a
// folder that cannot be written); the run itself goes on regardless.
import { memo } from "react";
import { logFailures } from "../../run/logFiles";
import { useStore } from "../../state/useStore";

export const LogKeptNote = memo(function LogKeptNote({ runId }: { runId: string }) {
  const failure = useStore(logFailures, (failures) => failures.get(runId));
  if (failure === undefined) return null;
  return (
    <p className="run-log-note" role="status">
      The log could not be kept: {failure}
    </p>
  );
});
