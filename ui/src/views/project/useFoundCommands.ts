// The commands found in a project folder, looked for again when the folder
// changes and whenever the window takes the focus (files may have changed
// meanwhile). Only in the desktop app, which can read the folder.
import { useEffect } from "react";
import type { Findings } from "../../doors/found/foundCommand";
import { foundStore } from "../../doors/found/foundStore";
import { isDesktop } from "../../host";
import { useStore } from "../../state/useStore";

export function useFoundCommands(folder: string | undefined): Findings | undefined {
  const watched = isDesktop && folder ? folder : undefined;
  useEffect(() => {
    if (!watched) return;
    const look = () => void foundStore.refresh(watched);
    look();
    window.addEventListener("focus", look);
    return () => window.removeEventListener("focus", look);
  }, [watched]);
  return useStore(foundStore, (found) => (watched ? found.get(watched) : undefined));
}
