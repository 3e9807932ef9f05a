// The door editor's fields of the chosen kind (the name and the retries
// section are the dialog's own): a project opener's steps, a script's file
// and template, a flow's file, a link's target, a note's text.
import type { MouseEvent } from "react";
import type { Door, Project } from "../../doors/model";
import { SCRIPT_TEMPLATES } from "../../doors/templates";
import { isDesktop } from "../../host";
import { closeOverlays } from "../../state/overlays";
import { navigate, routeHash, type Route } from "../../state/routes";
import type { DoorForm, FormUpdate } from "./doorForm";
import { FieldLabel } from "./FieldLabel";
import { LaunchStepsEditor } from "./LaunchStepsEditor";

export interface DoorKindFieldsProps {
  form: DoorForm;
  update: FormUpdate;
  /** The file the script field shows: typed, picked, or following the name. */
  scriptFile: string;
  project: Project | undefined;
  /** The door being edited; none for a new door. */
  door: Door | undefined;
  /** Opens the picker for one file or folder and hands on what was chosen. */
  pick: (directory: boolean, chosen: (path: string) => void) => void;
}

/** The name an imported flow file gives an unnamed door: "ledger-reconcile.mjs" gives "ledger reconcile". */
function flowTitle(path: string): string {
  return (path.split("/").at(-1) ?? "").replace(/\.m?js$/, "").replaceAll("-", " ");
}

export function DoorKindFields({ form, update, scriptFile, project, door, pick }: DoorKindFieldsProps) {
  switch (form.kind) {
    case "launch":
      return <LaunchStepsEditor steps={form.steps} onChange={(steps) => update({ steps })} />;
    case "script":
      return (
        <>
          <FieldLabel label="Script file" id="door-file">
            <div className="field-row">
              <input
                id="door-file"
                className="field field-mono"
                placeholder="~/Work/project/scripts/task.mjs"
                value={scriptFile}
                onChange={(event) => update({ scriptFile: event.target.value, fileChosen: true })}
              />
              {isDesktop && (
                <button
                  type="button"
                  className="btn btn-ghost"
                  onClick={() => pick(false, (path) => update({ scriptFile: path, fileChosen: true }))}
                >
                  Existing…
                </button>
              )}
            </div>
          </FieldLabel>
          {!door && <TemplateChoice form={form} update={update} />}
          <p className="dialog-note">
            Runs as <code>node &lt;file&gt;</code> in{" "}
            {project?.path ? <code>{project.path}</code> : "the project folder"}, through your login shell so PATH
            matches your terminal.
          </p>
        </>
      );
    case "flow":
      return <FlowFields form={form} update={update} door={door} pick={pick} />;
    case "link":
      return (
        <FieldLabel label="URL or folder" id="door-target">
          <div className="field-row">
            <input
              id="door-target"
              className="field field-mono"
              placeholder="https://jira.example.com/board or  ~/Work/project"
              value={form.target}
              onChange={(event) => update({ target: event.target.value })}
            />
            {isDesktop && (
              <button
                type="button"
                className="btn btn-ghost"
                onClick={() => pick(true, (target) => update({ target }))}
              >
                Folder…
              </button>
            )}
          </div>
        </FieldLabel>
      );
    case "note":
      return (
        <FieldLabel label="Note" id="door-text">
          <textarea
            id="door-text"
            className="field"
            rows={8}
            value={form.text}
            onChange={(event) => update({ text: event.target.value })}
          />
        </FieldLabel>
      );
    default:
      return null;
  }
}

function TemplateChoice({ form, update }: Pick<DoorKindFieldsProps, "form" | "update">) {
  return (
    <div className="dialog-field">
      <span className="label" id="door-template-label">
        Starts from (if the file doesn&apos;t exist yet)
      </span>
      <div className="template-row" role="group" aria-labelledby="door-template-label">
        {SCRIPT_TEMPLATES.map((template) => (
          <button
            key={template.key}
            type="button"
            className="template"
            aria-pressed={form.template === template.key}
            onClick={() => update({ template: template.key })}
          >
            <span className="template-label">{template.label}</span>
            <span className="template-hint">{template.hint}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function FlowFields({ form, update, door, pick }: Pick<DoorKindFieldsProps, "form" | "update" | "door" | "pick">) {
  const storedFile = door?.kind === "flow" && typeof door.file === "string" && door.file ? door.file : null;
  const builder: Route = door ? { name: "flow", doorId: door.id } : { name: "flow" };
  const toBuilder = (event: MouseEvent) => {
    event.preventDefault();
    closeOverlays();
    navigate(builder);
  };
  return (
    <>
      {storedFile !== null ? (
        <FieldLabel label="Flow file" id="door-flow-file">
          <input id="door-flow-file" className="field field-mono" readOnly value={storedFile} />
        </FieldLabel>
      ) : (
        <FieldLabel label="Exported flow (.mjs)" id="door-flow-file">
          <div className="field-row">
            <input
              id="door-flow-file"
              className="field field-mono"
              placeholder="~/Downloads/ledger-reconcile.mjs"
              value={form.flowFile}
              onChange={(event) => update({ flowFile: event.target.value })}
            />
            {isDesktop && (
              <button
                type="button"
                className="btn btn-ghost"
                onClick={() =>
                  pick(false, (path) =>
                    update((current) => ({
                      flowFile: path,
                      name: current.name.trim() ? current.name : flowTitle(path),
                    })),
                  )
                }
              >
                Import…
              </button>
            )}
          </div>
        </FieldLabel>
      )}
      <p className="dialog-note">
        A flow door keeps the script VEXA/flow exports: clicking the card runs it (bun, or node), the pencil reopens it
        in the builder. Supabase keys come from the project&apos;s environment.{" "}
        <a href={routeHash(builder)} onClick={toBuilder}>
          {door ? "Open in the builder" : "Build a new one in VEXA/flow"}
        </a>
      </p>
    </>
  );
}
