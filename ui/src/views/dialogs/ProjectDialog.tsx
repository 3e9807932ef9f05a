// The modal dialog that adds a project or edits one: name, folder,
// description and environment variables, and deleting it with its doors.
import { X } from "lucide-react";
import { useState, type FormEvent } from "react";
import { envStore, formatEnvText, parseEnvText } from "../../doors/env";
import type { Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { expandTilde, isDesktop, pickPath } from "../../host";
import { closeOverlays, type ProjectDialogArgs } from "../../state/overlays";
import { navigate } from "../../state/routes";
import { reportError } from "../../state/toasts";
import { useStore } from "../../state/useStore";
import { ModalFrame } from "../common/ModalFrame";
import { FieldLabel } from "./FieldLabel";

/** The last segment of a folder path that is not empty. */
function folderName(path: string): string {
  return (
    path
      .split("/")
      .filter((segment) => segment !== "")
      .at(-1) ?? ""
  );
}

/** Project fields from the form: description and folder are absent when blank. */
function projectFields(
  name: string,
  description: string,
  folder: string,
): Pick<Project, "title" | "description" | "path"> {
  return {
    title: name.trim(),
    ...(description.trim() ? { description: description.trim() } : {}),
    ...(folder.trim() ? { path: folder.trim() } : {}),
  };
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function ProjectDialog({ project }: ProjectDialogArgs) {
  const title = text(project?.title);
  const [name, setName] = useState(title);
  const [description, setDescription] = useState(() => text(project?.description));
  const [folder, setFolder] = useState(() => text(project?.path));
  // Variables that could not be read are neither shown nor written over: what is on disk stays.
  const [envUnavailable] = useState(() => envStore.unavailableReason());
  const [env, setEnv] = useState(() => (project ? formatEnvText(envStore.projectEnv(project.id)) : ""));
  const [error, setError] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const doorCount = useStore(
    doorStore,
    (state) => state.document.doors.filter((door) => project !== undefined && door.projectId === project.id).length,
  );

  async function chooseFolder() {
    try {
      const start = folder.trim();
      const chosen = await pickPath({ directory: true, ...(start ? { defaultPath: await expandTilde(start) } : {}) });
      if (chosen === null) return;
      setFolder(chosen);
      setName((current) => (current.trim() ? current : folderName(chosen)));
    } catch (failure) {
      reportError(failure);
    }
  }

  function saveEnv(projectId: string) {
    if (envUnavailable !== null) return;
    envStore.setProjectEnv(projectId, parseEnvText(env)).catch(reportError);
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (!name.trim()) {
      setError("Give the project a name.");
      return;
    }
    const fields = projectFields(name, description, folder);
    if (project) {
      // The stored record as it is now, with the form's three fields laid over it.
      const stored = doorStore.findProject(project.id) ?? project;
      const { description: _description, path: _path, ...rest } = stored;
      doorStore.updateProject({ ...rest, ...fields, id: stored.id });
      saveEnv(stored.id);
      closeOverlays();
      return;
    }
    const added = doorStore.addProject(fields);
    saveEnv(added.id);
    closeOverlays();
    navigate({ name: "project", projectId: added.id });
  }

  function remove(target: Project) {
    if (!armed) {
      setArmed(true);
      return;
    }
    doorStore.removeProject(target.id);
    envStore.setProjectEnv(target.id, {}).catch(reportError);
    closeOverlays();
    navigate({ name: "project" });
  }

  return (
    <ModalFrame label={project ? `Edit ${title}` : "New project"} onClose={closeOverlays} width={560}>
      <form className="dialog project-dialog" onSubmit={submit}>
        <header className="dialog-head">
          <div className="dialog-head-text">
            <p className="eyebrow">{project ? "Edit project" : "New project"}</p>
            <h2 className="display dialog-title">{project ? title : "Add a project"}</h2>
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={closeOverlays}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="project-dialog-body">
          <FieldLabel label="Name" id="project-title">
            <input
              id="project-title"
              className="field"
              autoFocus
              placeholder="Northwind storefront"
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </FieldLabel>
          <FieldLabel label="Folder" id="project-path">
            <div className="field-row">
              <input
                id="project-path"
                className="field field-mono"
                placeholder="~/Work/northwind-storefront"
                aria-describedby="project-path-hint"
                value={folder}
                onChange={(event) => setFolder(event.target.value)}
              />
              {isDesktop && (
                <button type="button" className="btn btn-ghost" onClick={() => void chooseFolder()}>
                  Choose…
                </button>
              )}
            </div>
            <p id="project-path-hint" className="dialog-hint">
              Scripts and shell steps run here; “open in Cursor” opens it.
            </p>
          </FieldLabel>
          <FieldLabel label="Description" id="project-desc">
            <input
              id="project-desc"
              className="field"
              placeholder="Optional"
              value={description}
              onChange={(event) => setDescription(event.target.value)}
            />
          </FieldLabel>
          <FieldLabel label="Environment" id="project-env">
            <textarea
              id="project-env"
              className="field field-mono"
              rows={4}
              spellCheck={false}
              placeholder={"SUPABASE_URL=http://127.0.0.1:54321\nSUPABASE_ANON_KEY=…"}
              aria-describedby="project-env-hint"
              disabled={envUnavailable !== null}
              value={envUnavailable === null ? env : ""}
              onChange={(event) => setEnv(event.target.value)}
            />
            {envUnavailable !== null && (
              <p className="dialog-error" role="alert">
                Unavailable: project-env.json could not be read ({envUnavailable}). Saving leaves it as it is.
              </p>
            )}
            <p id="project-env-hint" className="dialog-hint">
              KEY=value per line, passed to this project&apos;s scripts, flows and shell steps. Flows read SUPABASE_URL,
              SUPABASE_ANON_KEY, SUPABASE_SERVICE_ROLE_KEY and WF_PASSWORD. Kept in project-env.json in the app data
              folder, never in doors.json.
            </p>
          </FieldLabel>
          {error && (
            <p className="dialog-error" role="alert">
              {error}
            </p>
          )}
        </div>
        <footer className="dialog-foot">
          {project && (
            <button type="button" className="btn btn-danger" onClick={() => remove(project)}>
              {armed ? `Delete with ${doorCount} door${doorCount === 1 ? "" : "s"}?` : "Delete"}
            </button>
          )}
          <span className="dialog-foot-space" />
          <button type="button" className="btn btn-ghost" onClick={closeOverlays}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary">
            {project ? "Save" : "Add project"}
          </button>
        </footer>
      </form>
    </ModalFrame>
  );
}
