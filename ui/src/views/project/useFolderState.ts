// What a folder store knows about a project folder, read again when the
// folder changes and, unless told otherwise, whenever the window takes the
// focus (files may have changed meanwhile). Only in the desktop app, which
// can read the folder.
import { useEffect } from "react";
import { isDesktop } from "../../host";
import type { FolderStore } from "../../state/folderStore";
import { useStore } from "../../state/useStore";

export function useFolderState<T>(
  store: FolderStore<T>,
  folder: string | undefined,
  { onFocus = true } = {},
): T | undefined {
  const watched = isDesktop && folder ? folder : undefined;
  useEffect(() => {
    if (!watched) return;
    const look = () => void store.refresh(watched);
    look();
    if (!onFocus) return;
    window.addEventListener("focus", look);
    return () => window.removeEventListener("focus", look);
  }, [store, watched, onFocus]);
  return useStore(store, (states) => (watched ? states.get(watched) : undefined));
}
