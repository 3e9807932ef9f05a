// The frame's keyboard rules, in their order, on one key-down listener of the
// window. Control counts wherever Command is named, on every platform.
import { useEffect, useRef } from "react";
import type { Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { activateDoor } from "../../run/activate";
import { anyOverlayOpen, openDoorDialog, openLauncher, overlays } from "../../state/overlays";
import { navigate, type Route } from "../../state/routes";
import { closeRunDrawer, runPanel, toggleRunPanel } from "../../state/runPanel";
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
  // The run panel: the column in a wide window (only the project page has one), else the drawer.
  if (command && key === "j") {
    event.preventDefault();
    const wide = isWideWindow();
    if (!wide || route.name === "project") toggleRunPanel(wide);
    return;
  }
  if (event.key === "Escape" && !isWideWindow() && runPanel.getState().drawerOpen) {
    closeRunDrawer();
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
