// The content of a first run: one project and three doors. Each call builds
// fresh records, so that nobody can change the seeds by changing a document.

import type { Door, Project } from "./model";
import { DEFAULT_FLOW_BUILDER_ADDRESS } from "./scriptFiles";

export const SEED_PROJECT_ID = "default";

export function seedProjects(): Project[] {
  return [{ id: SEED_PROJECT_ID, title: "IRVO", description: "Company tools and sites" }];
}

export function seedDoors(): Door[] {
  return [
    {
      id: "seed-flow",
      projectId: SEED_PROJECT_ID,
      kind: "flow",
      title: "VEXA/flow builder",
      url: DEFAULT_FLOW_BUILDER_ADDRESS,
    },
    {
      id: "seed-tevra",
      projectId: SEED_PROJECT_ID,
      kind: "link",
      title: "MDN Web Docs",
      target: "https://developer.mozilla.org/",
    },
    { id: "seed-work", projectId: SEED_PROJECT_ID, kind: "link", title: "Work folder", target: "~/Work" },
  ];
}
