// The run panel's compact way around a project's runs: one button at the
// panel's top that opens, over the panel, "All output" (the lines of all of
// them in one log), the overview of the project's runs (live ones, and the
// latest of each door until cleared) and the shown door's earlier runs.
// Choosing one shows it and closes the list; so do Escape and a press
// outside.
import { ChevronDown, Rows3 } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { Run } from "../../run/registry";
import { PastRuns } from "./PastRuns";
import { ServicesOverview } from "./ServicesOverview";

export interface RunSwitcherProps {
  /** The project's runs, as the overview lists them. */
  services: readonly Run[];
  /** The run the panel shows; none while it shows all output. */
  shown: Run | undefined;
  /** Shows all output of the project; absent where there is no project. */
  onAllOutput?: () => void;
}

export function RunSwitcher({ services, shown, onAllOutput }: RunSwitcherProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const live = services.filter((run) => run.status === "running" && run !== shown).length;

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !box.current?.contains(event.target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !open) return;
    event.preventDefault();
    event.stopPropagation();
    setOpen(false);
    button.current?.focus();
  };
  // A run chosen in either list closes the list.
  const onClick = (event: MouseEvent) => {
    if (event.target instanceof Element && event.target.closest(".run-other")) setOpen(false);
  };

  return (
    <div ref={box} className="run-switcher" onKeyDown={onKeyDown}>
      <button
        ref={button}
        type="button"
        className="btn btn-ghost btn-sm run-switcher-button"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen(!open)}
      >
        Other runs
        {live > 0 && (
          <span className="run-switcher-live">
            <span className="run-badge-dot" aria-hidden="true" />
            {live} live
          </span>
        )}
        <ChevronDown aria-hidden="true" />
      </button>
      {open && (
        <div id={listId} className="run-switcher-list" onClick={onClick}>
          {onAllOutput && (
            <button
              type="button"
              className="run-other run-all-output"
              aria-current={!shown || undefined}
              onClick={onAllOutput}
            >
              <Rows3 size={14} aria-hidden="true" />
              <span className="run-other-title">All output</span>
            </button>
          )}
          {services.length === 0 ? (
            <p className="run-switcher-none">No other runs.</p>
          ) : (
            <ServicesOverview runs={services} shownId={shown?.id} />
          )}
          {shown && <PastRuns doorId={shown.doorId} hidden={new Set([shown.id, ...services.map((run) => run.id)])} />}
        </div>
      )}
    </div>
  );
}
