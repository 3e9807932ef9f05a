// The side panel of the flow builder page: a flow door's name and project, or,
// for a new flow, the door to create from the builder's pending save.
import { X } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import type { FlowDoor, Project } from "../../doors/model";
import { storeFlowFile } from "../../doors/scriptFiles";
import { doorStore } from "../../doors/store";
import { openDoorDialog } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError } from "../../state/toasts";

/** What the builder saved: the door's name, its file's name and the flow's runnable text. */
export interface FlowSave {
  name: string;
  fileName: string;
  source: string;
}

export interface FlowDoorPanelProps {
  door: FlowDoor | undefined;
  pending: FlowSave | null;
  projects: readonly Project[];
  name: string;
  onName: (name: string) => void;
  project: string;
  onProject: (projectId: string) => void;
  /** The form's message, kept by the page, which clears it when it asks the builder to save. */
  error: string | null;
  onError: (error: string | null) => void;
  onClose: () => void;
}

// The file's last segment, as the scripts folder will store it.
const fileNameShown = (fileName: string) => fileName.split(/[/\\]/).at(-1) ?? "";

export function FlowDoorPanel(props: FlowDoorPanelProps) {
  const { door, pending, projects, name, onName, project, onProject, error, onError: setError, onClose } = props;
  // Set while a door is being created: a second press must not make a second door and file.
  const [creating, setCreating] = useState(false);
  const pressed = useRef(false);
  const label = door ? "Door settings" : "Save as door";

  async function create(title: string) {
    const target = projects.find((candidate) => candidate.id === project);
    if (!target) return setError("Pick a project.");
    if (!pending) return setError("Save from the builder first.");
    pressed.current = true;
    setCreating(true);
    try {
      const file = await storeFlowFile(target.id, pending.fileName, pending.source);
      doorStore.addDoor({ kind: "flow", title, projectId: target.id, file });
      navigate({ name: "project", projectId: target.id });
    } catch (failure) {
      reportError(failure);
    }
    pressed.current = false;
    setCreating(false);
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (pressed.current) return;
    setError(null);
    const title = name.trim();
    if (!title) return setError("Give the door a name.");
    if (!door) return void create(title);
    doorStore.updateDoor({ ...door, title, projectId: project });
    onClose();
  }

  return (
    <aside className="flow-panel" aria-label={label}>
      <form className="flow-form" onSubmit={submit} noValidate>
        <div className="flow-panel-top">
          <p className="eyebrow">{door ? "Flow door" : "Save as door"}</p>
          <button type="button" className="icon-btn" aria-label="Close panel" title="Close panel" onClick={onClose}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
        <h2 className="display flow-panel-title">{name || "New flow door"}</h2>
        <p className="flow-panel-text">
          {door
            ? "Clicking the card runs this flow; the pencil reopens it here."
            : "The flow is saved as a runnable .mjs. Clicking the card runs it, the pencil reopens it in the builder."}
        </p>
        <label className="flow-field">
          <span className="label">Name</span>
          {/* Focused when the panel opens. */}
          <input className="field" autoFocus value={name} onChange={(event) => onName(event.target.value)} />
        </label>
        <label className="flow-field">
          <span className="label">Project</span>
          <select className="field" value={project} onChange={(event) => onProject(event.target.value)}>
            {!projects.some((candidate) => candidate.id === project) && <option value={project} />}
            {projects.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.title}
              </option>
            ))}
          </select>
        </label>
        {(door?.file || pending) && (
          <div className="flow-field">
            <span className="label">File</span>
            <code className="flow-path">{door?.file ?? `scripts/${project}/${fileNameShown(pending!.fileName)}`}</code>
            <p className="flow-note">
              Runs with bun if installed, else node. Supabase keys come from the project's environment (Edit project).
            </p>
          </div>
        )}
        {door?.file && (
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            onClick={() => openDoorDialog({ projectId: door.projectId, door })}
          >
            Webhooks & retries…
          </button>
        )}
        <p className="flow-error" role="alert">
          {error}
        </p>
        <div className="flow-panel-actions">
          {door && (
            <button
              type="button"
              className="btn btn-danger btn-sm"
              onClick={() => {
                doorStore.removeDoor(door.id);
                navigate({ name: "project", projectId: door.projectId });
              }}
            >
              Delete door
            </button>
          )}
          <button type="submit" className="btn btn-primary btn-sm" disabled={creating}>
            {door ? "Save" : "Create door"}
          </button>
        </div>
      </form>
    </aside>
  );
}
