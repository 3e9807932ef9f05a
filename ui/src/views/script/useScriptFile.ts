// The text of a script door's file while its page is open: read when the
// door or its file changes (desktop app only), edited in memory, written back
// on save. A file that does not exist yet starts as the blank template.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ScriptDoor } from "../../doors/model";
import { scriptTemplate } from "../../doors/templates";
import { invoke, isDesktop } from "../../host";
import { reportError } from "../../state/toasts";

interface FileState {
  /** The text being edited; null until the file has been read. */
  text: string | null;
  /** The text last read from or written to the file; null when there was no file. */
  saved: string | null;
  /** Reading found no file. */
  missing: boolean;
}

const EMPTY: FileState = { text: null, saved: null, missing: false };

export interface ScriptFile extends FileState {
  dirty: boolean;
  setText: (text: string) => void;
  /** Writes the text to the door's file; false when there was nothing to write or the write failed (reported). */
  save: () => Promise<boolean>;
}

export function useScriptFile(door: ScriptDoor | undefined): ScriptFile {
  const [state, setState] = useState<FileState>(EMPTY);
  // The latest values for the callbacks, which outlive a render.
  const latest = useRef({ door, state });
  useLayoutEffect(() => {
    latest.current = { door, state };
  });

  const id = door?.id;
  const file = door?.file;
  useEffect(() => {
    if (!isDesktop || id === undefined || file === undefined) return;
    let current = true;
    invoke("read_text_file", { path: file }).then(
      (content) => {
        // The page has moved to another door or file, or closed.
        if (!current) return;
        const title = latest.current.door?.title ?? "";
        setState(
          content === null
            ? { text: scriptTemplate("blank")!.body(title), saved: null, missing: true }
            : { text: content, saved: content, missing: false },
        );
      },
      (error: unknown) => {
        if (current) reportError(error);
      },
    );
    return () => {
      current = false;
    };
  }, [id, file]);

  const setText = useCallback((text: string) => setState((s) => ({ ...s, text })), []);

  const save = useCallback(async () => {
    const { door: target, state: now } = latest.current;
    if (!target || now.text === null) return false;
    const text = now.text;
    try {
      await invoke("write_text_file", { path: target.file, contents: text });
    } catch (error) {
      reportError(error);
      return false;
    }
    // Only while still on the same file: an answer for a file left behind changes nothing here.
    if (latest.current.door?.file === target.file) setState((s) => ({ ...s, saved: text, missing: false }));
    return true;
  }, []);

  const dirty = state.text !== null && state.text !== state.saved;
  return { ...state, dirty, setText, save };
}
