// The steps of a project opener: each step's kind and fields, moving and
// removing steps, adding a shell step. Every edit hands the whole new list on.
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { useId, useState } from "react";
import { EDITOR_APPS, type EditorAppKey } from "../../apps/editorApps";
import { patternProblem } from "../../doors/formats";
import type { LaunchStep, LaunchStepKind, RestartRule, ShellStep } from "../../doors/model";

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

type WaitKind = "port" | "url" | "line";
const WAIT_FIELD_OF = { port: "waitPort", url: "waitUrl", line: "waitLine" } as const;
const WAIT_FIELDS = Object.values(WAIT_FIELD_OF);

function waitKindOf(step: ShellStep): WaitKind {
  if (typeof step.waitLine === "string") return "line";
  return typeof step.waitUrl === "string" ? "url" : "port";
}

const RESTART_RULES: ReadonlyArray<{ rule: RestartRule; label: string }> = [
  { rule: "never", label: "Never" },
  { rule: "on-failure", label: "If it fails" },
  { rule: "always", label: "Always" },
];

function ShellOptions({ step, onChange }: { step: ShellStep; onChange: (step: LaunchStep) => void }) {
  const restartId = useId();
  const patternErrorId = useId();
  const background = step.background === true;
  // Which wait the fields offer; an empty one is stored as no wait at all.
  const [waitFor, setWaitFor] = useState<WaitKind>(waitKindOf(step));
  const patternError = typeof step.waitLine === "string" ? patternProblem(step.waitLine) : undefined;
  const rule = RESTART_RULES.find((entry) => entry.rule === step.restart)?.rule ?? "never";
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
                : ["background", ...WAIT_FIELDS, "restart"].reduce(
                    (changed, key) => withField(changed, key, undefined),
                    step,
                  ),
            )
          }
        />
        Keeps running (dev server)
      </label>
      {background && (
        <>
          <select
            className="field step-wait"
            aria-label="Wait for"
            value={waitFor}
            onChange={(event) => {
              const next = event.target.value as WaitKind;
              setWaitFor(next);
              onChange(
                WAIT_FIELDS.filter((key) => key !== WAIT_FIELD_OF[next]).reduce(
                  (changed, key) => withField(changed, key, undefined),
                  step,
                ),
              );
            }}
          >
            <option value="port">Wait for port</option>
            <option value="url">Wait for address</option>
            <option value="line">Wait for a line of output</option>
          </select>
          {waitFor === "line" ? (
            <>
              <input
                aria-label="Wait for a line matching"
                aria-invalid={patternError !== undefined}
                aria-describedby={patternError === undefined ? undefined : patternErrorId}
                className="field field-mono step-line"
                placeholder="ready in \d+ ms"
                spellCheck={false}
                value={typeof step.waitLine === "string" ? step.waitLine : ""}
                onChange={(event) => onChange(withField(step, "waitLine", event.target.value || undefined))}
              />
              {patternError !== undefined && (
                <span id={patternErrorId} className="step-error" role="alert">
                  {patternError}
                </span>
              )}
            </>
          ) : waitFor === "port" ? (
            <input
              aria-label="Wait for port"
              className="field field-mono step-port"
              type="number"
              min={1}
              max={65535}
              step={1}
              placeholder="3000"
              value={typeof step.waitPort === "number" ? step.waitPort : ""}
              onChange={(event) =>
                onChange(
                  withField(step, "waitPort", event.target.value === "" ? undefined : Number(event.target.value)),
                )
              }
            />
          ) : (
            <input
              aria-label="Wait for address"
              className="field field-mono step-url"
              type="url"
              placeholder="http://localhost:5173/"
              value={typeof step.waitUrl === "string" ? step.waitUrl : ""}
              onChange={(event) => onChange(withField(step, "waitUrl", event.target.value || undefined))}
            />
          )}
          <label className="label" htmlFor={restartId}>
            Restart
          </label>
          <select
            id={restartId}
            className="field step-restart"
            value={rule}
            onChange={(event) =>
              onChange(withField(step, "restart", event.target.value === "never" ? undefined : event.target.value))
            }
          >
            {RESTART_RULES.map((entry) => (
              <option key={entry.rule} value={entry.rule}>
                {entry.label}
              </option>
            ))}
          </select>
        </>
      )}
    </div>
  );
}
