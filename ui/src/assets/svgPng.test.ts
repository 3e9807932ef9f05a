// A drawing imported with "?png" arrives as a PNG of the drawing's own size.
import { expect, it } from "vitest";
import appIcon from "./app-icon.svg?png";
import doorCard from "./door-card.svg?png";

function pngSize(url: string): [number, number] {
  const [, base64] = /^data:image\/png;base64,(.+)$/.exec(url) ?? [];
  const bytes = Uint8Array.from(atob(base64 ?? ""), (c) => c.charCodeAt(0));
  const view = new DataView(bytes.buffer);
  expect(String.fromCharCode(...bytes.subarray(1, 4), ...bytes.subarray(12, 16))).toBe("PNGIHDR");
  return [view.getUint32(16), view.getUint32(20)];
}

it.each([
  { label: "the application icon", url: appIcon, size: [256, 256] },
  { label: "the door card picture", url: doorCard, size: [128, 128] },
])("renders $label", ({ url, size }) => {
  expect(pngSize(url)).toEqual(size);
});
