// Where the data file lives: its path, opening its folder, and moving it to
// another folder or back to the default place.
import { FolderOpen, FolderSearch, RotateCcw } from "lucide-react";
import { useState } from "react";
import { doorStore } from "../../doors/store";
import { isDesktop, openTarget, pickPath, platform } from "../../host";
import { reportError, showToast } from "../../state/toasts";

// The desktop's file manager and synced folders have the names people know them by.
const showLabel = platform === "macos" ? "Show in Finder" : "Show in Files";
const syncedFolder =
  platform === "macos"
    ? "Pick an iCloud Drive or Dropbox folder (or a git repo) to back up and sync doors between Macs."
    : "Pick a synced folder such as Nextcloud, Syncthing or Dropbox (or a git repo) to back up and sync doors between computers.";

const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/"))) || "/";

export function DataFileSection() {
  const [path, setPath] = useState(() => doorStore.dataFilePath());
  if (!isDesktop) return <p>In the browser preview, data is kept in this browser's localStorage.</p>;

  async function move(folder: string | null) {
    try {
      const moved = await doorStore.setDataFolder(folder);
      setPath(moved);
      showToast(`Now using ${moved}`, "info");
    } catch (error) {
      reportError(error);
    }
  }

  async function pickAnotherFolder() {
    let folder: string | null;
    try {
      folder = await pickPath({ directory: true, title: "Keep doors.json in…" });
    } catch (error) {
      reportError(error);
      return;
    }
    if (folder !== null) await move(folder);
  }

  return (
    <>
      <p>
        Projects and doors are saved in one JSON file on this computer. Dev and release builds share it. Edits made to
        the file outside the app are picked up when the window regains focus.
      </p>
      <div className="settings-path" aria-label="Data file">
        {path ?? "…"}
      </div>
      <div className="settings-buttons">
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          disabled={!path}
          onClick={() => path && openTarget(folderOf(path)).catch(reportError)}
        >
          <FolderOpen aria-hidden="true" />
          {showLabel}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void pickAnotherFolder()}>
          <FolderSearch aria-hidden="true" />
          Use another folder…
        </button>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void move(null)}>
          <RotateCcw aria-hidden="true" />
          Back to default
        </button>
      </div>
      <p className="settings-small">
        {syncedFolder} If that folder already has a <code>doors.json</code>, the app switches to it; otherwise your
        current doors are copied there.
      </p>
    </>
  );
}
