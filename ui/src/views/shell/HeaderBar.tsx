// The bar across the top of the window: the word mark, the launcher's search
// button centred on the bar, the run drawer's button in a narrow window, and
// the way to the settings.
import { Search, Settings } from "lucide-react";
import { titleBarInset } from "../../host";
import { runRegistry } from "../../run/registry";
import { openLauncher } from "../../state/overlays";
import { runPanel, toggleRunPanel } from "../../state/runPanel";
import { navigate } from "../../state/routes";
import { useStore } from "../../state/useStore";
import { BrandMark } from "../common/BrandMark";
import { modKeyHint } from "../common/keyHint";
import { PulseDot } from "../common/PulseDot";
import { RUN_DRAWER_ID } from "./RunDrawer";
import { useWideWindow } from "./wideWindow";

export function HeaderBar() {
  const wide = useWideWindow();
  return (
    <header className="header-bar" style={{ paddingLeft: titleBarInset }}>
      <BrandMark suffix="/home" />
      <button type="button" className="header-search" onClick={() => openLauncher()}>
        <Search size={14} aria-hidden="true" />
        <span className="header-search-text">Open a door in any project…</span>
        <kbd className="header-search-key">{modKeyHint("K")}</kbd>
      </button>
      <span className="header-spacer" />
      {!wide && <RunsButton />}
      <button
        type="button"
        className="icon-btn header-settings"
        aria-label="Settings"
        title="Settings"
        onClick={() => navigate({ name: "settings" })}
      >
        <Settings size={16} aria-hidden="true" />
      </button>
    </header>
  );
}

// Opens and closes the run drawer; a dot and the count while runs are live.
function RunsButton() {
  const live = useStore(runRegistry, (registry) => registry.runs.filter((run) => run.status === "running").length);
  const open = useStore(runPanel, (state) => state.drawerOpen);
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm header-runs"
      aria-label={live > 0 ? `Runs, ${live} live` : "Runs"}
      title={`Runs · ${modKeyHint("J")}`}
      aria-expanded={open}
      aria-controls={open ? RUN_DRAWER_ID : undefined}
      data-run-drawer-toggle=""
      onClick={() => toggleRunPanel(false)}
    >
      {live > 0 && <PulseDot className="header-runs-dot" />}
      Runs
      {live > 0 && <span className="header-runs-count">{live}</span>}
    </button>
  );
}
