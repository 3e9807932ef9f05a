import { afterEach, describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { navigate, parseRoute, routeHash, type Route } from "./routes";
import { useRoute } from "./useRoute";

describe("parseRoute", () => {
  it.each<{ label: string; hash: string; route: Route }>([
    { label: "empty hash", hash: "", route: { name: "project" } },
    { label: "bare #", hash: "#", route: { name: "project" } },
    { label: "root", hash: "#/", route: { name: "project" } },
    { label: "project", hash: "#/p/web", route: { name: "project", projectId: "web" } },
    { label: "project without id", hash: "#/p/", route: { name: "project" } },
    { label: "extra segments ignored", hash: "#/p/a/b", route: { name: "project", projectId: "a" } },
    { label: "script", hash: "#/script/d1", route: { name: "script", doorId: "d1" } },
    { label: "script without id", hash: "#/script", route: { name: "project" } },
    { label: "script with empty id", hash: "#/script/", route: { name: "project" } },
    { label: "flow", hash: "#/flow", route: { name: "flow" } },
    { label: "flow with trailing slash", hash: "#/flow/", route: { name: "flow" } },
    { label: "flow with door", hash: "#/flow/d2", route: { name: "flow", doorId: "d2" } },
    { label: "settings", hash: "#/settings", route: { name: "settings" } },
    { label: "settings with extra", hash: "#/settings/x", route: { name: "settings" } },
    { label: "unknown name", hash: "#/launcher/x", route: { name: "project" } },
    { label: "name is case-sensitive", hash: "#/Settings", route: { name: "project" } },
    { label: "only one slash dropped", hash: "#//p/a", route: { name: "project" } },
    { label: "no slash after #", hash: "#p/a", route: { name: "project", projectId: "a" } },
    { label: "decoded name", hash: "#/%73ettings", route: { name: "settings" } },
    { label: "decoded id", hash: "#/p/a%2Fb%20c", route: { name: "project", projectId: "a/b c" } },
    { label: "bad percent-encoding kept raw", hash: "#/p/50%", route: { name: "project", projectId: "50%" } },
    { label: "bad UTF-8 kept raw", hash: "#/script/%E0%A4%A", route: { name: "script", doorId: "%E0%A4%A" } },
  ])("$label: $hash", ({ hash, route }) => {
    expect(parseRoute(hash)).toEqual(route);
  });
});

describe("routeHash", () => {
  it.each<{ route: Route; hash: string }>([
    { route: { name: "project" }, hash: "#/" },
    { route: { name: "project", projectId: "" }, hash: "#/" },
    { route: { name: "project", projectId: "web" }, hash: "#/p/web" },
    { route: { name: "script", doorId: "d1" }, hash: "#/script/d1" },
    { route: { name: "flow" }, hash: "#/flow" },
    { route: { name: "flow", doorId: "d2" }, hash: "#/flow/d2" },
    { route: { name: "settings" }, hash: "#/settings" },
    { route: { name: "project", projectId: "a/b c" }, hash: "#/p/a%2Fb%20c" },
  ])("$hash", ({ route, hash }) => {
    expect(routeHash(route)).toBe(hash);
  });

  it.each(["a/b", "my project", "50%", "#/?x=1&y", "ünï-çødé 🚪", "..", "%2F"])(
    "an id survives the round trip: %j",
    (id) => {
      for (const route of [
        { name: "project", projectId: id },
        { name: "script", doorId: id },
        { name: "flow", doorId: id },
      ] satisfies Route[]) {
        expect(parseRoute(routeHash(route))).toEqual(route);
      }
    },
  );
});

describe("navigate and useRoute", () => {
  afterEach(() => {
    window.location.hash = "";
  });

  it("sets the hash, and the hook follows every hash change", async () => {
    const { result } = renderHook(() => useRoute());
    expect(result.current).toEqual({ name: "project" });

    await act(async () => {
      navigate({ name: "script", doorId: "a/b" });
      await new Promise((done) => window.addEventListener("hashchange", done, { once: true }));
    });
    expect(window.location.hash).toBe("#/script/a%2Fb");
    expect(result.current).toEqual({ name: "script", doorId: "a/b" });

    await act(async () => {
      window.location.hash = "#/settings";
      await new Promise((done) => window.addEventListener("hashchange", done, { once: true }));
    });
    expect(result.current).toEqual({ name: "settings" });
  });
});
