// The modal dialog that adds a project or edits one: name, folder,
// description and environment variables, and deleting it with its doors.
import { X } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { envFilePath, parseDotenv } from "../../doors/dotenv";
import { envStore, formatEnvText, parseEnvText } from "../../doors/env";
import type { Project } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { expandTilde, invoke, isDesktop, pickPath } from "../../host";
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

const DOTENV = ".env";

/** The names a folder's .env file gives, or null when the folder has none (or it cannot be read). */
function useDotenvNames(folder: string): string[] | null {
  // The last answer, for the folder text it was read for: each edit of the field reads again.
  const [found, setFound] = useState<{ folder: string; names: string[] | null } | null>(null);
  useEffect(() => {
    const path = folder.trim() && isDesktop ? envFilePath(folder.trim(), DOTENV) : undefined;
    if (path === undefined) return;
    let current = true;
    const answer = (names: string[] | null) => current && setFound({ folder, names });
    invoke("read_text_file", { path, maxBytes: 1 << 20 }).then(
      (contents) => answer(contents === null ? null : Object.keys(parseDotenv(contents).vars)),
      () => answer(null),
    );
    return () => {
      current = false;
    };
  }, [folder]);
  return found?.folder === folder ? found.names : null;
}

/** The project's env files with .env first when it is chosen, or none at all. */
function withDotenv(stored: unknown, chosen: boolean): Pick<Project, "envFiles"> {
  const others = (Array.isArray(stored) ? stored : []).filter((name) => name !== DOTENV);
  const files = chosen ? [DOTENV, ...others] : others;
  return files.length > 0 ? { envFiles: files } : {};
}

export function ProjectDialog({ project }: ProjectDialogArgs) {
  const title = text(project?.title);
  const [name, setName] = useState(title);
  const [description, setDescription] = useState(() => text(project?.description));
  const [folder, setFolder] = useState(() => text(project?.path));
  // Variables that could not be read are neither shown nor written over: what is on disk stays.
  const [envUnavailable] = useState(() => envStore.unavailableReason());
  const [env, setEnv] = useState(() => (project ? formatEnvText(envStore.projectEnv(project.id)) : ""));
  const dotenvNames = useDotenvNames(folder);
  // Projects kept from before the files were read start without them; new ones with them.
  const [useDotenv, setUseDotenv] = useState(() => (project ? project.envFiles?.includes(DOTENV) === true : true));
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
    // The .env choice counts only while the folder has one; otherwise the list stays as stored.
    const envFiles = (stored: unknown) =>
      dotenvNames === null
        ? withDotenv(stored, Array.isArray(stored) && stored.includes(DOTENV))
        : withDotenv(stored, useDotenv);
    if (project) {
      // The stored record as it is now, with the form's fields laid over it.
      const stored = doorStore.findProject(project.id) ?? project;
      const { description: _description, path: _path, envFiles: storedFiles, ...rest } = stored;
      doorStore.updateProject({ ...rest, ...fields, ...envFiles(storedFiles), id: stored.id });
      saveEnv(stored.id);
      closeOverlays();
      return;
    }
    const added = doorStore.addProject({ ...fields, ...envFiles(undefined) });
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
        <div className="dialog-head">
          <div className="dialog-head-text">
            <p className="eyebrow">{project ? "Edit project" : "New project"}</p>
            <h2 className="display dialog-title">{project ? title : "Add a project"}</h2>
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={closeOverlays}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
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
            {dotenvNames !== null && (
              <label className="step-check project-dotenv">
                <input type="checkbox" checked={useDotenv} onChange={(event) => setUseDotenv(event.target.checked)} />
                Load .env
                <span className="dialog-hint" title={dotenvNames.join(", ")}>
                  {dotenvNames.length === 0 ? "no variables" : dotenvNames.join(", ")}
                </span>
              </label>
            )}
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
