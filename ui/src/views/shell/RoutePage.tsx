// The page of the current route.
import type { Project } from "../../doors/model";
import type { Route } from "../../state/routes";
import { ProjectPage } from "../project/ProjectPage";

export interface RoutePageProps {
  route: Route;
  project: Project | undefined;
}

export function RoutePage({ route, project }: RoutePageProps) {
  switch (route.name) {
    case "project":
      return <ProjectPage project={project} />;
    default:
      return null;
  }
}
