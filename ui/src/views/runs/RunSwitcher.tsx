// The run panel's compact way to the other runs: one button at the panel's
// top that opens, over the panel, the other recent runs (live ones first,
// then finished ones with their results; up to five) and the shown door's
// earlier runs. Choosing a run shows it and closes the list; so do Escape
// and a press outside.
import { ChevronDown } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { selectRun, type Run } from "../../run/registry";
import { RelativeTime } from "../common/RelativeTime";
import { PastRuns } from "./PastRuns";
import { RunLoadLine } from "./RunLoadLine";
import { RunStatusBadge } from "./RunStatusBadge";

const OTHER_RUNS_SHOWN = 5;

/** The runs listed beside the shown one: live ones first, each group in list order, at most five. */
export function otherRuns(runs: readonly Run[], shown: Run): Run[] {
  const others = runs.filter((run) => run !== shown);
  return [
    ...others.filter((run) => run.status === "running"),
    ...others.filter((run) => run.status !== "running"),
  ].slice(0, OTHER_RUNS_SHOWN);
}

export function RunSwitcher({ runs, shown }: { runs: readonly Run[]; shown: Run }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const others = otherRuns(runs, shown);
  const live = others.filter((run) => run.status === "running").length;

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
          {others.length === 0 ? (
            <p className="run-switcher-none">No other runs.</p>
          ) : (
            <ul className="run-others" aria-label="Other runs">
              {others.map((run) => (
                <li key={run.id}>
                  <button type="button" className="run-other" onClick={() => selectRun(run.id)}>
                    <span className="run-other-title">{run.title}</span>
                    <RunStatusBadge status={run.status} />
                    <span className="run-other-time">
                      <RelativeTime time={run.startedAt} />
                    </span>
                  </button>
                  {run.status === "running" && <RunLoadLine runId={run.id} ofRow={run.title} />}
                </li>
              ))}
            </ul>
          )}
          <PastRuns doorId={shown.doorId} hidden={new Set(runs.map((run) => run.id))} />
        </div>
      )}
    </div>
  );
}
