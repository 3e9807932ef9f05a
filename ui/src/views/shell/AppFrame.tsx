// The window's frame: header, project sidebar, the page of the route and the
// run panel (a column on the project page, or a drawer in a narrow window;
// while the drawer or the expanded column covers the sidebar and the page,
// they take no focus); the overlays and the toasts above them.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { doorStore } from "../../doors/store";
import { overlays } from "../../state/overlays";
import { routeHash } from "../../state/routes";
import { useRoute } from "../../state/useRoute";
import { useStore } from "../../state/useStore";
import { DoorEditorDialog } from "../dialogs/DoorEditorDialog";
import { FoundCommandsDialog } from "../dialogs/FoundCommandsDialog";
import { ProjectDialog } from "../dialogs/ProjectDialog";
import { ScrollRootContext } from "../common/scrollRoot";
import { Launcher } from "../launcher/Launcher";
import { ProjectSidebar } from "../project/ProjectSidebar";
import { currentProject, highlightedProject, readLastProject, writeLastProject } from "./currentProject";
import { HeaderBar } from "./HeaderBar";
import { RoutePage } from "./RoutePage";
import { RunPanelPlace, usePageCovered } from "./RunPanelPlace";
import { ToastStack } from "./ToastStack";
import { useShellKeys } from "./useShellKeys";

export function AppFrame() {
  const route = useRoute();
  const document = useStore(doorStore, (state) => state.document);
  const { launcher, doorDialog, projectDialog, foundDialog } = useStore(overlays);
  const project = currentProject(route, document, readLastProject());
  const highlighted = highlightedProject(route, document, project);
  const remembered = route.name === "project" ? project?.id : undefined;

  useEffect(() => {
    if (remembered !== undefined) writeLastProject(remembered);
  }, [remembered]);
  useShellKeys(route, project);
  const covered = usePageCovered(route.name === "project");
  const [main, setMain] = useState<HTMLElement | null>();
  // The page area keeps one scroll position for every page: another project or page opens at its top.
  // Scrolling lays the page out at once, in the middle of drawing the new one, so it is done only when
  // the area is not at its top already.
  const page = route.name === "project" ? `project:${project?.id ?? ""}` : routeHash(route);
  const scrolled = useRef(false);
  useLayoutEffect(() => {
    if (!scrolled.current) return;
    scrolled.current = false;
    main?.scrollTo({ top: 0, behavior: "instant" });
  }, [main, page]);

  return (
    <div className="app-frame">
      <HeaderBar />
      <div className="app-body">
        <div className="app-page" inert={covered}>
          <ProjectSidebar highlightedId={highlighted?.id} />
          <main
            ref={setMain}
            className="app-main"
            onScroll={(event) => {
              scrolled.current = event.currentTarget.scrollTop > 0;
            }}
          >
            <ScrollRootContext value={main}>
              <RoutePage route={route} project={project} />
            </ScrollRootContext>
          </main>
        </div>
        <RunPanelPlace onProjectPage={route.name === "project"} />
      </div>
      {launcher && <Launcher projectId={project?.id ?? null} />}
      {/* Each dialog is built afresh for each item it edits, so it starts from that item's values. */}
      {doorDialog && (
        <DoorEditorDialog key={`door:${doorDialog.door?.id ?? `new:${doorDialog.kind ?? ""}`}`} {...doorDialog} />
      )}
      {projectDialog && <ProjectDialog key={`project:${projectDialog.project?.id ?? "new"}`} {...projectDialog} />}
      {foundDialog && <FoundCommandsDialog key={`found:${foundDialog.projectId}`} {...foundDialog} />}
      <ToastStack />
    </div>
  );
}
