// What can be done with the shown run's log file: "Open log file" shows the
// folder that holds it in the desktop's file manager.
import { FolderOpen } from "lucide-react";
import { isDesktop, openPath } from "../../host";
import { runLogPath } from "../../run/logFiles";
import { reportError } from "../../state/toasts";

export function LogActions({ runId }: { runId: string }) {
  if (!isDesktop) return null;
  const open = async () => {
    const file = await runLogPath(runId);
    await openPath(file.slice(0, file.lastIndexOf("/")));
  };
  return (
    <div className="run-log-actions">
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => open().catch(reportError)}>
        <FolderOpen aria-hidden="true" />
        Open log file
      </button>
    </div>
  );
}
