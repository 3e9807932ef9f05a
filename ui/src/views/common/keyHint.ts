// Key hints drawn beside actions: the Command sign on macOS, "Ctrl" elsewhere.
// The keys themselves accept Control everywhere; only the hint follows the platform.
import { platform } from "../../host";

function onMac(): boolean {
  if (platform !== "browser") return platform === "macos";
  return /Mac/i.test(navigator.platform || navigator.userAgent);
}

/** "⌘K" on macOS, "Ctrl K" elsewhere, for a key pressed with Command or Control. */
export function modKeyHint(key: string, mac: boolean = onMac()): string {
  return mac ? `⌘${key}` : `Ctrl ${key}`;
}
