// What can be done with the shown run's whole log: "Copy log" puts it on the
// desktop's clipboard, "Save log…" writes it where the person picks (both as
// plain text, with times when the log shows them), and "Open log file" shows
// the folder that holds its file in the desktop's file manager.
import { ClipboardCopy, Download, FolderOpen } from "lucide-react";
import { isDesktop, openPath } from "../../host";
import { copyLog, runLogPath, saveLog } from "../../run/logFiles";
import { reportError, showToast } from "../../state/toasts";

export interface LogActionsProps {
  runId: string;
  /** The door's title and the run's start, for the saved file's suggested name. */
  title: string;
  startedAt: number;
}

export function LogActions({ runId, title, startedAt }: LogActionsProps) {
  if (!isDesktop) return null;
  const copy = async () => {
    await copyLog(runId);
    showToast("Log copied", "info");
  };
  const save = async () => {
    const saved = await saveLog(runId, title, startedAt);
    if (saved !== null) showToast(`Log saved to ${saved}`, "info");
  };
  const open = async () => {
    const file = await runLogPath(runId);
    await openPath(file.slice(0, file.lastIndexOf("/")));
  };
  return (
    <div className="run-log-actions">
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => copy().catch(reportError)}>
        <ClipboardCopy aria-hidden="true" />
        Copy log
      </button>
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => save().catch(reportError)}>
        <Download aria-hidden="true" />
        Save log…
      </button>
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => open().catch(reportError)}>
        <FolderOpen aria-hidden="true" />
        Open log file
      </button>
    </div>
  );
}
