// A field with its label above it, tied to it by id so that a click on the
// label focuses the field and assistive technology reads the label as its name.
import type { ReactNode } from "react";

export interface FieldLabelProps {
  label: string;
  /** The id of the field the label names. */
  id: string;
  children: ReactNode;
}

export function FieldLabel({ label, id, children }: FieldLabelProps) {
  return (
    <div className="dialog-field">
      <label className="label" htmlFor={id}>
        {label}
      </label>
      {children}
    </div>
  );
}
