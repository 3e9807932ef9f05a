// While the script has unsaved changes, leaving the page asks first: a change
// of route is held back until the user saves, discards or stays; closing the
// window asks through the webview's own leave-page question.
import { useEffect, useRef, useState } from "react";
import { ModalFrame } from "../common/ModalFrame";

export interface UnsavedChangesGuardProps {
  dirty: boolean;
  file: string;
  /** Saves the text; false when it failed (the failure is reported). */
  save: () => Promise<boolean>;
}

export function UnsavedChangesGuard({ dirty, file, save }: UnsavedChangesGuardProps) {
  // The address the user was leaving for, held while the question is open.
  const [leaving, setLeaving] = useState<string | null>(null);
  // Set once the user chose to leave, so that leaving is not asked about again.
  const released = useRef(false);

  useEffect(() => {
    if (!dirty) return;
    released.current = false;
    // In the capture phase, so the route has not been read yet when the hash is put back.
    const onHashChange = (event: HashChangeEvent) => {
      if (released.current) return;
      event.stopImmediatePropagation();
      history.replaceState(history.state, "", event.oldURL);
      setLeaving(event.newURL);
    };
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (released.current) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("hashchange", onHashChange, true);
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      window.removeEventListener("hashchange", onHashChange, true);
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [dirty]);

  if (leaving === null) return null;

  const leave = () => {
    released.current = true;
    setLeaving(null);
    window.location.hash = new URL(leaving).hash;
  };

  return (
    <ModalFrame label="Unsaved changes" onClose={() => setLeaving(null)} width={440}>
      <div className="unsaved-body">
        <p className="eyebrow">Unsaved changes</p>
        <p>
          <code>{file}</code> has changes that are not saved yet.
        </p>
      </div>
      <div className="unsaved-actions">
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setLeaving(null)}>
          Keep editing
        </button>
        <button type="button" className="btn btn-danger btn-sm" onClick={leave}>
          Discard changes
        </button>
        <button
          type="button"
          className="btn btn-primary btn-sm"
          onClick={() => {
            void save().then((saved) => saved && leave());
          }}
        >
          Save and leave
        </button>
      </div>
    </ModalFrame>
  );
}
