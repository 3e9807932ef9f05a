// The frame's keyboard rules, in their order, on one key-down listener of the
// window. Control counts wherever Command is named, on every platform. The
// run panel's keys (Control+F searches the shown run, Control+R restarts it,
// Control+J shows or hides the panel, Control+Shift+J expands it) work
// wherever focus is, except that a page with a search of its own (the script
// editor) keeps Control+F while focus is not in the panel. While the panel
// shows all output, no single run is shown, so Control+R restarts nothing.
import { useEffect, useRef } from "react";
import type { Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { activateDoor } from "../../run/activate";
import { runRegistry, runSelections, shownRun } from "../../run/registry";
import { restartRun, restartTarget } from "../../run/restart";
import { anyOverlayOpen, openDoorDialog, openLauncher, overlays } from "../../state/overlays";
import { navigate, type Route } from "../../state/routes";
import { closeRunDrawer, requestLogSearch, runPanel, toggleExpanded, toggleRunPanel } from "../../state/runPanel";
import { reportError } from "../../state/toasts";
import { projectAutomations } from "../project/sections";
import { isWideWindow } from "./wideWindow";

function isTypingTarget(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.matches("input, textarea, select");
}

function onKeyDown(event: KeyboardEvent, route: Route, project: Project | undefined): void {
  const command = event.metaKey || event.ctrlKey;
  const key = event.key.toLowerCase();
  if (command && key === "k") {
    event.preventDefault();
    openLauncher(!overlays.getState().launcher);
    return;
  }
  if (anyOverlayOpen()) return;
  const wide = isWideWindow();
  // The run panel: the column in a wide window (only the project page has one), else the drawer.
  if (command && key === "j") {
    event.preventDefault();
    if (!wide) toggleRunPanel(false);
    else if (route.name === "project") {
      if (event.shiftKey) toggleExpanded();
      else toggleRunPanel(true);
    }
    return;
  }
  if (
    command &&
    !event.shiftKey &&
    !event.altKey &&
    (key === "f" || key === "r") &&
    onRunPanelKey(event, key, route, project, wide)
  ) {
    return;
  }
  if (event.key === "Escape" && !wide && runPanel.getState().drawerOpen) {
    closeRunDrawer();
    return;
  }
  if (event.key === "Escape" && wide && route.name === "project" && runPanel.getState().expanded) {
    toggleExpanded();
    return;
  }
  if (event.key === "Escape") {
    if (!isTypingTarget(event.target) && route.name !== "project") {
      navigate(project ? { name: "project", projectId: project.id } : { name: "project" });
    }
    return;
  }
  if (!command || !project) return;
  if (key === "n") {
    event.preventDefault();
    openDoorDialog({ projectId: project.id });
    return;
  }
  if (event.shiftKey || !/^[1-9]$/.test(event.key) || route.name !== "project") return;
  const door = projectAutomations(doorStore.getDocument().doors, project.id)[Number(event.key) - 1];
  if (!door) return;
  event.preventDefault();
  activateDoor(door, project).catch(reportError);
}

// Control+F and Control+R for the shown run, where the panel shows (or, for
// Control+F, where the drawer can open); whether the key was taken.
function onRunPanelKey(
  event: KeyboardEvent,
  key: string,
  route: Route,
  project: Project | undefined,
  wide: boolean,
): boolean {
  const shown = shownRun(runRegistry.getState());
  const { drawerOpen, columnHidden, allOutputAt } = runPanel.getState();
  const panelShown = wide ? route.name === "project" && !columnHidden : drawerOpen;
  const inPanel = event.target instanceof Element && event.target.closest("aside[aria-label='Run output']") !== null;
  if (!shown || (!panelShown && (wide || key !== "f"))) return false;
  if (key === "f") {
    if (route.name === "script" && !inPanel) return false;
    event.preventDefault();
    requestLogSearch(wide);
    return true;
  }
  if (project !== undefined && allOutputAt === runSelections.getState()) {
    event.preventDefault();
    return true;
  }
  if (!restartTarget(shown)) return false;
  event.preventDefault();
  restartRun(shown.id).catch(reportError);
  return true;
}

/** Adds the frame's key-down listener for as long as the frame is drawn. */
export function useShellKeys(route: Route, project: Project | undefined): void {
  const latest = useRef({ route, project });
  useEffect(() => {
    latest.current = { route, project };
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event, latest.current.route, latest.current.project);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}
