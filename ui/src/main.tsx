import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./input/index.css";
import { envStore } from "./doors/env";
import { doorStore } from "./doors/store";
import { isDesktop } from "./host";
import { serveControl } from "./run/control";
import { watchRunEnds } from "./run/notifications";
import { showLastShownRun, trackRuns } from "./run/history";
import { wireRunEvents } from "./run/registry";
import { markWindowAway } from "./views/common/motion";
import { AppFrame } from "./views/shell/AppFrame";

// The door store took its starting document when its module loaded; inside
// the desktop app the run engine listens to the host's events from the start.
// The data file and the project environments load side by side, and the app
// is drawn once both have settled, whether they succeeded or not.
async function boot(root: HTMLElement) {
  markWindowAway();
  if (isDesktop) {
    void wireRunEvents();
    watchRunEnds();
    // The panel shows what it showed before the restart, and every run from now on is remembered.
    void showLastShownRun().finally(trackRuns);
  }
  await Promise.allSettled([doorStore.loadDataFile(), envStore.loadProjectEnv()]);
  // The command line and agents reach the doors once they are loaded.
  if (isDesktop) void serveControl();
  flushSync(() =>
    createRoot(root).render(
      <StrictMode>
        <AppFrame />
      </StrictMode>,
    ),
  );
}

const root = document.getElementById("root");
if (root) void boot(root);
