// The editor apps a project opener's app step can open, in the order the step
// editor offers them. `label` is what the user sees; `appName` is the name of
// the application handed to the system's application opener.

export type EditorAppKey = "cursor" | "vscode" | "terminal";

export interface EditorApp {
  readonly key: EditorAppKey;
  readonly label: string;
  readonly appName: string;
}

export const EDITOR_APPS: readonly EditorApp[] = Object.freeze([
  Object.freeze({ key: "cursor", label: "Cursor", appName: "Cursor" }),
  Object.freeze({ key: "vscode", label: "VS Code", appName: "Visual Studio Code" }),
  Object.freeze({ key: "terminal", label: "Terminal", appName: "Terminal" }),
] as const);

export const EDITOR_APP_KEYS: readonly EditorAppKey[] = Object.freeze(EDITOR_APPS.map((app) => app.key));

export function isEditorAppKey(value: unknown): value is EditorAppKey {
  return EDITOR_APPS.some((app) => app.key === value);
}

/** The app for a key, or undefined for a key outside the table. */
export function editorApp(key: string): EditorApp | undefined {
  return EDITOR_APPS.find((app) => app.key === key);
}
