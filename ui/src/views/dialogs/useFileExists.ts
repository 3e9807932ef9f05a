// Whether a file is at a path, asked of the host once the path has stopped
// changing for a moment (the person may be typing it). False while that is
// not known yet, for an empty path and in the browser.
import { useEffect, useState } from "react";
import { fileExists } from "../../doors/scriptFiles";
import { isDesktop } from "../../host";

export const FILE_LOOK_DELAY_MS = 250;

export function useFileExists(path: string): boolean {
  const [known, setKnown] = useState<{ path: string; exists: boolean } | null>(null);
  useEffect(() => {
    if (!path || !isDesktop) return;
    let live = true;
    const timer = setTimeout(() => {
      void fileExists(path).then((exists) => live && setKnown({ path, exists }));
    }, FILE_LOOK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [path]);
  return known?.path === path && known.exists;
}
