// The steps of a project opener: each step's kind and fields, moving and
// removing steps, adding a shell step. Every edit hands the whole new list on.
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { useId } from "react";
import { EDITOR_APPS, type EditorAppKey } from "../../apps/editorApps";
import type { LaunchStep, LaunchStepKind, ShellStep } from "../../doors/model";

export interface LaunchStepsEditorProps {
  steps: readonly LaunchStep[];
  onChange: (steps: LaunchStep[]) => void;
}

const STEP_KINDS: ReadonlyArray<{ kind: LaunchStepKind; label: string }> = [
  { kind: "app", label: "Open app" },
  { kind: "shell", label: "Shell" },
  { kind: "url", label: "Open URL" },
];

/** A fresh step of `kind` that keeps the id of the step it replaces. */
function freshStep(id: string, kind: LaunchStepKind): LaunchStep {
  switch (kind) {
    case "app":
      return { id, kind, app: "cursor" };
    case "url":
      return { id, kind, url: "http://localhost:3000" };
    case "shell":
      return { id, kind, cmd: "" };
  }
}

/** `record` with `key` set to `value`, or without `key` when `value` is undefined. */
function withField<T extends object>(record: T, key: string, value: unknown): T {
  const { [key]: _dropped, ...rest } = record as Record<string, unknown>;
  return (value === undefined ? rest : { ...rest, [key]: value }) as T;
}

export function LaunchStepsEditor({ steps, onChange }: LaunchStepsEditorProps) {
  const headingId = useId();
  const replaceAt = (index: number, step: LaunchStep) => onChange(steps.map((s, i) => (i === index ? step : s)));
  const move = (index: number, by: -1 | 1) => {
    const next = [...steps];
    const [step] = next.splice(index, 1);
    next.splice(index + by, 0, step!);
    onChange(next);
  };
  // A hand-edited file may repeat an id; keys must not.
  const seen = new Set<string>();
  const keys = steps.map((step, index) => {
    const key = seen.has(String(step.id)) ? `${String(step.id)}#${index}` : String(step.id);
    seen.add(key);
    return key;
  });

  return (
    <section className="steps-editor" aria-labelledby={headingId}>
      <h3 id={headingId} className="label">
        Steps · run in order, stop at the first failure
      </h3>
      {steps.length === 0 ? (
        <p className="steps-empty">No steps yet.</p>
      ) : (
        <ol className="steps-list">
          {steps.map((step, index) => (
            <StepItem
              key={keys[index]}
              step={step}
              index={index}
              last={index === steps.length - 1}
              onChange={(changed) => replaceAt(index, changed)}
              onMove={(by) => move(index, by)}
              onRemove={() => onChange(steps.filter((_, i) => i !== index))}
            />
          ))}
        </ol>
      )}
      <button
        type="button"
        className="btn btn-ghost btn-sm steps-add"
        onClick={() => onChange([...steps, { id: crypto.randomUUID(), kind: "shell", cmd: "" }])}
      >
        <Plus aria-hidden="true" />
        Add step
      </button>
    </section>
  );
}

interface StepItemProps {
  step: LaunchStep;
  index: number;
  last: boolean;
  onChange: (step: LaunchStep) => void;
  onMove: (by: -1 | 1) => void;
  onRemove: () => void;
}

function StepItem({ step, index, last, onChange, onMove, onRemove }: StepItemProps) {
  const n = index + 1;
  const known = STEP_KINDS.some((entry) => entry.kind === step.kind);
  return (
    <li className="step" aria-label={`Step ${n}`}>
      <div className="step-row">
        <span className="step-num" aria-hidden="true">
          {String(n).padStart(2, "0")}
        </span>
        <select
          className="field field-mono step-kind"
          aria-label={`Step ${n} type`}
          value={step.kind}
          onChange={(event) => onChange(freshStep(step.id, event.target.value as LaunchStepKind))}
        >
          {/* A step of a kind this version does not know keeps it until another kind is chosen. */}
          {!known && (
            <option value={step.kind} disabled>
              {String(step.kind)}
            </option>
          )}
          {STEP_KINDS.map((entry) => (
            <option key={entry.kind} value={entry.kind}>
              {entry.label}
            </option>
          ))}
        </select>
        <StepFields step={step} onChange={onChange} />
        <div className="step-actions">
          <button
            type="button"
            className="icon-btn"
            aria-label="Move up"
            disabled={index === 0}
            onClick={() => onMove(-1)}
          >
            <ArrowUp size={14} aria-hidden="true" />
          </button>
          <button type="button" className="icon-btn" aria-label="Move down" disabled={last} onClick={() => onMove(1)}>
            <ArrowDown size={14} aria-hidden="true" />
          </button>
          <button type="button" className="icon-btn" aria-label="Remove step" onClick={onRemove}>
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </div>
      </div>
      {step.kind === "shell" && <ShellOptions step={step} onChange={onChange} />}
    </li>
  );
}

function StepFields({ step, onChange }: { step: LaunchStep; onChange: (step: LaunchStep) => void }) {
  switch (step.kind) {
    case "app":
      return (
        <>
          <select
            className="field step-app"
            aria-label="App"
            value={step.app}
            onChange={(event) => onChange({ ...step, app: event.target.value as EditorAppKey })}
          >
            {EDITOR_APPS.map((app) => (
              <option key={app.key} value={app.key}>
                {app.label}
              </option>
            ))}
          </select>
          <input
            className="field field-mono step-main"
            aria-label="Folder"
            placeholder="project folder"
            value={typeof step.path === "string" ? step.path : ""}
            onChange={(event) => onChange(withField(step, "path", event.target.value || undefined))}
          />
        </>
      );
    case "shell":
      return (
        <input
          className="field field-mono step-main"
          aria-label="Command"
          placeholder="supabase start"
          value={typeof step.cmd === "string" ? step.cmd : ""}
          onChange={(event) => onChange({ ...step, cmd: event.target.value })}
        />
      );
    case "url":
      return (
        <input
          className="field field-mono step-main"
          aria-label="URL"
          placeholder="http://localhost:3000"
          value={typeof step.url === "string" ? step.url : ""}
          onChange={(event) => onChange({ ...step, url: event.target.value })}
        />
      );
    default:
      return <span className="step-main" />;
  }
}

function ShellOptions({ step, onChange }: { step: ShellStep; onChange: (step: LaunchStep) => void }) {
  const portId = useId();
  const background = step.background === true;
  return (
    <div className="step-options">
      <label className="step-check">
        <input
          type="checkbox"
          checked={background}
          onChange={(event) =>
            onChange(
              event.target.checked
                ? { ...step, background: true }
                : withField(withField(step, "background", undefined), "waitPort", undefined),
            )
          }
        />
        Keeps running (dev server)
      </label>
      {background && (
        <>
          <label className="label" htmlFor={portId}>
            Wait for port
          </label>
          <input
            id={portId}
            className="field field-mono step-port"
            type="number"
            min={1}
            max={65535}
            step={1}
            placeholder="3000"
            value={typeof step.waitPort === "number" ? step.waitPort : ""}
            onChange={(event) =>
              onChange(withField(step, "waitPort", event.target.value === "" ? undefined : Number(event.target.value)))
            }
          />
        </>
      )}
    </div>
  );
}
