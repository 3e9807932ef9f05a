// The door editor's folding "Retries & webhooks" section of a runnable door.
import { useState } from "react";
import type { DoorForm, FormUpdate } from "./doorForm";
import { FieldLabel } from "./FieldLabel";

export interface RetriesWebhooksSectionProps {
  form: DoorForm;
  update: FormUpdate;
  /** Whether the section starts open. */
  initiallyOpen: boolean;
  /** Called when a submit is held back by a count out of range, which also opens the section. */
  onCountInvalid: () => void;
}

// The three webhook addresses, each in its own field.
const WEBHOOK_FIELDS = [
  { key: "onStart", label: "onStart webhook", id: "door-hook-start", placeholder: "https://…" },
  { key: "onComplete", label: "onComplete webhook", id: "door-hook-complete", placeholder: "https://…" },
  {
    key: "onError",
    label: "onError webhook",
    id: "door-hook-error",
    placeholder: "https://hooks.slack.com/services/…",
  },
] as const satisfies readonly { key: keyof DoorForm; label: string; id: string; placeholder: string }[];

/** True while the count field holds a number other than 0. */
export function hasRetries(countText: string): boolean {
  const count = Number(countText);
  return countText.trim() !== "" && Number.isFinite(count) && count !== 0;
}

export function RetriesWebhooksSection({ form, update, initiallyOpen, onCountInvalid }: RetriesWebhooksSectionProps) {
  const [open, setOpen] = useState(initiallyOpen);
  const retries = hasRetries(form.retryCount);
  const webhooks = [form.onStart, form.onComplete, form.onError].some((address) => address !== "");
  const summary = `${retries ? `↻ ${form.retryCount}× · ${form.retryDelay}` : "no retries"}${webhooks ? " · ↗ webhooks" : ""}`;
  return (
    <details className="dialog-section" open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary className="dialog-section-summary">
        <span className="label">Retries &amp; webhooks</span>
        <span className="dialog-section-state">{summary}</span>
      </summary>
      <div className="dialog-section-body">
        <div className="dialog-pair">
          <FieldLabel label="Retries on failure" id="door-retry">
            <input
              id="door-retry"
              className="field field-mono"
              type="number"
              min={0}
              max={10}
              step={1}
              value={form.retryCount}
              onChange={(event) => update({ retryCount: event.target.value })}
              // The platform's hint cannot show on a folded field: open the section and say it in the dialog too.
              onInvalid={() => {
                setOpen(true);
                onCountInvalid();
              }}
            />
          </FieldLabel>
          <FieldLabel label="Delay between" id="door-delay">
            <input
              id="door-delay"
              className="field field-mono"
              placeholder="5s"
              disabled={!retries}
              value={form.retryDelay}
              onChange={(event) => update({ retryDelay: event.target.value })}
            />
          </FieldLabel>
        </div>
        {WEBHOOK_FIELDS.map(({ key, label, id, placeholder }) => (
          <FieldLabel key={key} label={label} id={id}>
            <input
              id={id}
              className="field field-mono"
              placeholder={placeholder}
              value={form[key]}
              onChange={(event) => update({ [key]: event.target.value })}
            />
          </FieldLabel>
        ))}
        <FieldLabel label="Webhook headers (JSON, optional)" id="door-hook-headers">
          <textarea
            id="door-hook-headers"
            className="field field-mono"
            rows={2}
            spellCheck={false}
            placeholder={'{"Authorization": "Bearer …"}'}
            value={form.headers}
            onChange={(event) => update({ headers: event.target.value })}
          />
        </FieldLabel>
        <p className="dialog-note">
          Each URL gets a JSON POST with <code>event</code>, a ready-to-post <code>text</code> (works with Slack
          incoming webhooks), the door, project, run (attempt, duration), error and the last log lines. onError is sent
          once, after the last retry has failed.
        </p>
      </div>
    </details>
  );
}
