// The modal dialog that creates a door of any kind or edits one: the kind
// list, the name, the fields of the kind, retries and webhooks, and the foot
// with delete, cancel and save.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { DOOR_KINDS, isRunnableKind, type Door, type DoorKind } from "../../doors/model";
import { importFlowFile, scriptFileName } from "../../doors/scriptFiles";
import { doorStore } from "../../doors/store";
import { SCRIPT_TEMPLATES } from "../../doors/templates";
import { expandTilde, invoke, isDesktop, pickPath } from "../../host";
import { closeOverlays, type DoorDialogArgs } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError } from "../../state/toasts";
import { useStore } from "../../state/useStore";
import { ModalFrame } from "../common/ModalFrame";
import {
  buildDoorRecord,
  defaultTitle,
  editedDoor,
  initialDoorForm,
  RETRIES_MESSAGE,
  type DoorForm,
  type FormUpdate,
} from "./doorForm";
import { DoorKindFields } from "./DoorKindFields";
import { FieldLabel } from "./FieldLabel";
import { RetriesWebhooksSection } from "./RetriesWebhooksSection";
import { useFileExists } from "./useFileExists";

const NAME_PLACEHOLDERS: Partial<Record<string, string>> = { script: "Reset DB + seed", link: "Jira board" };
const SCRIPT_FILTERS = [{ name: "JavaScript", extensions: ["mjs", "js", "cjs"] }];

export function DoorEditorDialog({ projectId, door, kind }: DoorDialogArgs) {
  const project = useStore(doorStore, (state) => state.document.projects.find((p) => p.id === projectId));
  const [form, setForm] = useState<DoorForm>(() => initialDoorForm(door, kind));
  const [scriptsDir, setScriptsDir] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const [saving, setSaving] = useState(false);
  // False once the dialog has closed: a save still under way then changes nothing more.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  const editing = door !== undefined;
  // A hand-edited file may hold a title of another type; it must not stop the dialog from drawing.
  const doorTitle = typeof door?.title === "string" ? door.title : "";
  const projectTitle = typeof project?.title === "string" ? project.title : "Project";

  const update: FormUpdate = (changes) =>
    setForm((current) => ({ ...current, ...(typeof changes === "function" ? changes(current) : changes) }));

  // A new script's file defaults to the project's scripts folder, named after the door.
  const wantsScriptsDir = !editing && isDesktop && form.kind === "script";
  useEffect(() => {
    if (!wantsScriptsDir) return;
    let live = true;
    invoke("scripts_dir", { projectId }).then(
      (folder) => live && setScriptsDir(folder.replace(/\/+$/, "")),
      (failure: unknown) => live && reportError(failure),
    );
    return () => {
      live = false;
    };
  }, [wantsScriptsDir, projectId]);
  const scriptFile = !form.fileChosen && scriptsDir ? `${scriptsDir}/${scriptFileName(form.name)}` : form.scriptFile;
  // A file the person chose that is there already is edited, not created; a
  // file named after the door keeps saying it is created even when one is there.
  const existingScript = useFileExists(
    !editing && form.kind === "script" && form.fileChosen ? form.scriptFile.trim() : "",
  );

  function chooseKind(next: DoorKind) {
    setError(null);
    update((current) => ({
      kind: next,
      name: !current.name.trim() || current.name === defaultTitle(current.kind) ? defaultTitle(next) : current.name,
    }));
  }

  function pick(directory: boolean, chosen: (path: string) => void) {
    void (async () => {
      try {
        const folder = project?.path ? await expandTilde(project.path) : undefined;
        const path = await pickPath({
          directory,
          ...(folder ? { defaultPath: folder } : {}),
          ...(directory ? {} : { filters: SCRIPT_FILTERS }),
        });
        if (path !== null) chosen(path);
      } catch (failure) {
        reportError(failure);
      }
    })();
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (saving) return;
    // The stored door as it is now: a run may have stamped it since the dialog opened.
    const stored = door && doorStore.getDocument().doors.find((d) => d.id === door.id);
    if (door && !stored) {
      reportError(
        new Error(`“${doorTitle}” is no longer in the data file (it was removed meanwhile); nothing was saved.`),
      );
      return;
    }
    const built = buildDoorRecord({ ...form, scriptFile }, { projectId, door: stored, desktop: isDesktop });
    if ("error" in built) {
      setError(built.error);
      return;
    }
    setError(null);
    if (stored) {
      doorStore.updateDoor(editedDoor(stored, built.record));
      closeOverlays();
      return;
    }
    setSaving(true);
    try {
      let record = built.record;
      if (record.kind === "flow" && record.file) {
        record = { ...record, file: await importFlowFile(projectId, record.file) };
      }
      if (!open.current) return;
      if (record.kind === "script" && (await invoke("read_text_file", { path: record.file })) === null) {
        if (!open.current) return;
        const template = SCRIPT_TEMPLATES.find((t) => t.key === form.template) ?? SCRIPT_TEMPLATES[0]!;
        await invoke("write_text_file", { path: record.file, contents: template.body(record.title) });
      }
      if (!open.current) return;
      const added = doorStore.addDoor(record);
      closeOverlays();
      if (added.kind === "script") navigate({ name: "script", doorId: added.id });
    } catch (failure) {
      if (!open.current) return;
      reportError(failure);
      setSaving(false);
    }
  }

  function remove(target: Door) {
    if (!armed) {
      setArmed(true);
      return;
    }
    doorStore.removeDoor(target.id);
    closeOverlays();
    navigate({ name: "project", projectId });
  }

  const showRetries =
    isRunnableKind(form.kind) &&
    (form.kind !== "flow" || form.flowFile.trim() !== "" || (door?.kind === "flow" && Boolean(door.file)));
  const retry = door?.retry as { count?: unknown } | undefined;
  const retriesOpen = (typeof retry?.count === "number" && retry.count > 0) || door?.webhooks !== undefined;
  let submitLabel = editing ? "Save door" : "Create door";
  if (!editing && form.kind === "script") submitLabel = existingScript ? "Edit script" : "Create & edit script";

  return (
    <ModalFrame label={editing ? `Edit ${doorTitle}` : "New door"} onClose={closeOverlays} width={960} top="8vh">
      <form className="dialog door-dialog" onSubmit={(event) => void submit(event)}>
        <div className="dialog-head">
          <div className="dialog-head-text">
            <p className="eyebrow">
              {projectTitle} · {editing ? "edit door" : "new door"}
            </p>
            <h2 className="display dialog-title">{editing ? doorTitle : "What does this door open?"}</h2>
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={closeOverlays}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="door-dialog-body">
          <div className="kind-list" role="radiogroup" aria-label="Door type">
            {DOOR_KINDS.map((info) => (
              <label key={info.kind} className="kind-choice">
                <input
                  type="radio"
                  name="door-kind"
                  value={info.kind}
                  checked={form.kind === info.kind}
                  disabled={editing && info.kind !== form.kind}
                  aria-labelledby={`door-kind-${info.kind}`}
                  aria-describedby={`door-kind-${info.kind}-desc`}
                  onChange={() => chooseKind(info.kind)}
                />
                <span className="kind-num">{info.num}</span>
                <span className="kind-text">
                  <span id={`door-kind-${info.kind}`} className="kind-label">
                    {info.label}
                  </span>
                  <span id={`door-kind-${info.kind}-desc`} className="kind-desc">
                    {info.desc}
                  </span>
                </span>
              </label>
            ))}
          </div>
          <div className="door-dialog-fields">
            <FieldLabel label="Name" id="door-title">
              <input
                id="door-title"
                className="field"
                // Focused by the frame once it is open: a field's own autofocus comes before the frame's
                // opening and can be undone by the overlay that closes in the same update (the launcher).
                data-autofocus
                placeholder={NAME_PLACEHOLDERS[form.kind] ?? "Name"}
                value={form.name}
                onChange={(event) => update({ name: event.target.value })}
              />
            </FieldLabel>
            <DoorKindFields
              form={form}
              update={update}
              scriptFile={scriptFile}
              project={project}
              door={door}
              pick={pick}
            />
            {showRetries && (
              <RetriesWebhooksSection
                form={form}
                update={update}
                initiallyOpen={retriesOpen}
                onCountInvalid={() => setError(RETRIES_MESSAGE)}
              />
            )}
            {error && (
              <p className="dialog-error" role="alert">
                {error}
              </p>
            )}
          </div>
        </div>
        <footer className="dialog-foot">
          {door && (
            <button type="button" className="btn btn-danger" onClick={() => remove(door)}>
              {armed ? "Click again to delete" : "Delete"}
            </button>
          )}
          <span className="dialog-foot-space" />
          <button type="button" className="btn btn-ghost" onClick={closeOverlays}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={saving}>
            {submitLabel}
          </button>
        </footer>
      </form>
    </ModalFrame>
  );
}
