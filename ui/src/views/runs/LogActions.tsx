// What can be done with the shown run's whole log, as small buttons in the
// log's tool row: "Copy log" puts it on the desktop's clipboard (a long log
// takes a while: "Copying…" shows until the toast says it is done), "Save
// log…" writes it where the person picks (both as plain text, with times when
// the log shows them), and "Open log file" shows the folder that holds its
// file in the desktop's file manager. A log of several runs gives its text
// itself: it is copied and saved as given, and has no file to open.
import { ClipboardCopy, Download, FolderOpen } from "lucide-react";
import { memo, useState } from "react";
import { copyText, isDesktop, openPath, saveText } from "../../host";
import { copyLog, runLogPath, saveLog } from "../../run/logFiles";
import { reportError, showToast } from "../../state/toasts";

export interface LogActionsProps {
  runId: string;
  /** The door's title and the run's start, for the saved file's suggested name. */
  title: string;
  startedAt: number;
}

/** The text of a log of several runs, made when asked for, and the saved file's suggested name. */
export interface GivenLog {
  text: () => string;
  name: string;
}

// Drawn again only when what it acts on changes, not for each new line of the log.
export const LogActions = memo(function LogActions(props: LogActionsProps | { given: GivenLog }) {
  const [copying, setCopying] = useState(false);
  if (!isDesktop) return null;
  const log =
    "given" in props
      ? {
          copy: () => copyText(props.given.text()),
          save: () => saveText(props.given.text(), props.given.name),
          file: null,
        }
      : {
          copy: () => copyLog(props.runId),
          save: () => saveLog(props.runId, props.title, props.startedAt),
          file: () => runLogPath(props.runId),
        };
  const copy = async () => {
    setCopying(true);
    try {
      await log.copy();
      showToast("Log copied", "info");
    } finally {
      setCopying(false);
    }
  };
  const save = async () => {
    const saved = await log.save();
    if (saved !== null) showToast(`Log saved to ${saved}`, "info");
  };
  const open = async (file: () => Promise<string>) => {
    const path = await file();
    await openPath(path.slice(0, path.lastIndexOf("/")));
  };
  return (
    <span className="run-log-actions">
      {copying && (
        <span className="run-log-copying" role="status">
          Copying…
        </span>
      )}
      <button
        type="button"
        className="icon-btn"
        aria-label="Copy log"
        title="Copy log"
        disabled={copying}
        onClick={() => copy().catch(reportError)}
      >
        <ClipboardCopy size={15} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-btn"
        aria-label="Save log…"
        title="Save log…"
        onClick={() => save().catch(reportError)}
      >
        <Download size={15} aria-hidden="true" />
      </button>
      {log.file && (
        <button
          type="button"
          className="icon-btn"
          aria-label="Open log file"
          title="Open log file"
          onClick={() => open(log.file).catch(reportError)}
        >
          <FolderOpen size={15} aria-hidden="true" />
        </button>
      )}
    </span>
  );
});
