import { expect, it } from "vitest";
import { modKeyHint } from "./keyHint";

it.each([
  { label: "macOS", mac: true, key: "K", hint: "⌘K" },
  { label: "elsewhere", mac: false, key: "1", hint: "Ctrl 1" },
  { label: "Enter elsewhere", mac: false, key: "↵", hint: "Ctrl ↵" },
])("a hint on $label", ({ mac, key, hint }) => {
  expect(modKeyHint(key, mac)).toBe(hint);
});
