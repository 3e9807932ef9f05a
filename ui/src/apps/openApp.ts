// How an editor app is opened on a folder, per platform. The script reads
// the app's name from DOOR_APP and the folder from DOOR_PATH, so neither is
// ever part of the shell text.

const MAC = 'open -a "$DOOR_APP" "$DOOR_PATH"';

// Linux has no application opener by name: each app maps to its program,
// started detached so the step returns at once. A program that is not
// installed makes the step fail with the shell's exit code.
const LINUX = [
  'case "$DOOR_APP" in',
  '  "Cursor") set -- cursor "$DOOR_PATH" ;;',
  '  "Visual Studio Code") set -- code "$DOOR_PATH" ;;',
  '  "Terminal") cd "$DOOR_PATH" || exit 1; set -- x-terminal-emulator ;;',
  '  *) echo "no program for $DOOR_APP" >&2; exit 1 ;;',
  "esac",
  'command -v "$1" >/dev/null 2>&1 || { echo "$1: command not found" >&2; exit 127; }',
  'exec setsid -f "$@" </dev/null >/dev/null 2>&1',
].join("\n");

export function openAppScript(platform: string): string {
  return platform === "linux" ? LINUX : MAC;
}
