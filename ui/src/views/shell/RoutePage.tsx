// The page of the current route.
import type { Project } from "../../doors/model";
import type { Route } from "../../state/routes";
import { FlowBuilderPage } from "../flow/FlowBuilderPage";
import { ProjectPage } from "../project/ProjectPage";
import { ScriptEditorPage } from "../script/ScriptEditorPage";
import { SettingsPage } from "../settings/SettingsPage";

export interface RoutePageProps {
  route: Route;
  project: Project | undefined;
}

export function RoutePage({ route, project }: RoutePageProps) {
  switch (route.name) {
    case "project":
      return <ProjectPage project={project} />;
    case "script":
      return <ScriptEditorPage key={route.doorId} doorId={route.doorId} />;
    case "flow":
      return <FlowBuilderPage key={route.doorId ?? ""} doorId={route.doorId} projectId={project?.id} />;
    case "settings":
      return <SettingsPage />;
  }
}
