// The bar across the top of the window: the word mark, the launcher's search
// button centred on the bar, and the way to the settings.
import { Search, Settings } from "lucide-react";
import { titleBarInset } from "../../host";
import { openLauncher } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { BrandMark } from "../common/BrandMark";
import { modKeyHint } from "../common/keyHint";

export function HeaderBar() {
  return (
    <header className="header-bar" style={{ paddingLeft: titleBarInset }}>
      <BrandMark suffix="/home" />
      <button type="button" className="header-search" onClick={() => openLauncher()}>
        <Search size={14} aria-hidden="true" />
        <span className="header-search-text">Open a door in any project…</span>
        <kbd className="header-search-key">{modKeyHint("K")}</kbd>
      </button>
      <span className="header-spacer" />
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
