// The page shown lives only in the document's URL hash. This module is the
// grammar between a `Route` and its hash, and the one way to change pages.

export type Route =
  | { name: "project"; projectId?: string }
  | { name: "script"; doorId: string }
  | { name: "flow"; doorId?: string }
  | { name: "settings" };

const segment = encodeURIComponent;

/** The hash of a route. An empty optional id counts as no id, so the hash parses back to the same route. */
export function routeHash(route: Route): string {
  switch (route.name) {
    case "project":
      return route.projectId ? `#/p/${segment(route.projectId)}` : "#/";
    case "script":
      return `#/script/${segment(route.doorId)}`;
    case "flow":
      return route.doorId ? `#/flow/${segment(route.doorId)}` : "#/flow";
    case "settings":
      return "#/settings";
  }
}

// A segment that is not valid percent-encoding (only possible when someone
// edits the address by hand, e.g. "#/p/50%") is kept as it was written rather
// than rejected: the page it names then simply is not found, and nothing throws.
function decodeSegment(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** The route of a hash ("#/p/id", "#/script/id", ...); anything unknown is the project page without an id. */
export function parseRoute(hash: string): Route {
  // Drop the "#" and at most one "/" after it; text passed without its "#" reads the same.
  const rest = hash.replace(/^#?\/?/, "");
  const [name = "", argument = ""] = rest.split("/").map(decodeSegment);
  switch (name) {
    case "p":
      return argument ? { name: "project", projectId: argument } : { name: "project" };
    case "script":
      return argument ? { name: "script", doorId: argument } : { name: "project" };
    case "flow":
      return argument ? { name: "flow", doorId: argument } : { name: "flow" };
    case "settings":
      return { name: "settings" };
    default:
      return { name: "project" };
  }
}

/** Goes to the page of `route` by setting the hash; the window's history keeps the way back. */
export function navigate(route: Route): void {
  window.location.hash = routeHash(route);
}
