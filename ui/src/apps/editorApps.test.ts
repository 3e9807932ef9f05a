import { describe, expect, it } from "vitest";
import { EDITOR_APP_KEYS, EDITOR_APPS, editorApp, isEditorAppKey } from "./editorApps";

describe("editor apps", () => {
  it("lists cursor, vscode and terminal in the step editor's order", () => {
    expect(EDITOR_APP_KEYS).toEqual(["cursor", "vscode", "terminal"]);
    expect(EDITOR_APPS.map((app) => app.key)).toEqual(EDITOR_APP_KEYS);
  });

  it.each([
    { key: "cursor", label: "Cursor", appName: "Cursor" },
    { key: "vscode", label: "VS Code", appName: "Visual Studio Code" },
    { key: "terminal", label: "Terminal", appName: "Terminal" },
  ])("$key is shown as $label and opened as $appName", ({ key, label, appName }) => {
    expect(editorApp(key)).toEqual({ key, label, appName });
    expect(isEditorAppKey(key)).toBe(true);
  });

  it.each(["sublime", "Cursor", "", "toString", "constructor"])("%j is not an editor app", (key) => {
    expect(editorApp(key)).toBeUndefined();
    expect(isEditorAppKey(key)).toBe(false);
  });
});
