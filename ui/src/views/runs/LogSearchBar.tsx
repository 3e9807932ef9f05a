// The search field of the run panel's log and its options: the count of
// matches with the current one ("3 of 41"), the previous and next match
// (Shift+Enter and Enter in the field), "Match case", "Regular expression",
// and "Filter" with the lines of context around each match. Escape closes it.
import { ChevronDown, ChevronUp, X } from "lucide-react";
import type { KeyboardEvent, RefObject } from "react";
import { useStore } from "../../state/useStore";
import { matchCount, type LogSearchControl } from "./logSearch";

const MAX_CONTEXT = 1000;

export function LogSearchBar({
  search,
  field,
  onClose,
}: {
  search: LogSearchControl;
  field: RefObject<HTMLInputElement | null>;
  onClose: () => void;
}) {
  const state = useStore(search);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    search.step(event.shiftKey ? -1 : 1);
  };
  const none = (state.result?.matches.length ?? 0) === 0;
  return (
    <div className="log-search" role="search" aria-label="Search the log">
      <div className="log-search-row">
        <input
          ref={field}
          className="field log-search-field"
          type="text"
          aria-label="Search the log"
          aria-invalid={state.error !== null}
          aria-describedby={state.error !== null ? "log-search-error" : undefined}
          placeholder="Search"
          spellCheck={false}
          autoFocus
          value={state.query}
          onChange={(event) => search.set({ query: event.target.value })}
          onKeyDown={onKeyDown}
        />
        <span className="log-search-count" aria-live="polite">
          {matchCount(state)}
        </span>
        <button
          type="button"
          className="icon-btn"
          aria-label="Previous match"
          title="Previous match (Shift+Enter)"
          disabled={none}
          onClick={() => search.step(-1)}
        >
          <ChevronUp aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="Next match"
          title="Next match (Enter)"
          disabled={none}
          onClick={() => search.step(1)}
        >
          <ChevronDown aria-hidden="true" />
        </button>
        <button type="button" className="icon-btn" aria-label="Close search" title="Close (Escape)" onClick={onClose}>
          <X aria-hidden="true" />
        </button>
      </div>
      <div className="log-search-options">
        <Option label="Match case" on={state.caseSensitive} set={(on) => search.set({ caseSensitive: on })} />
        <Option label="Regular expression" on={state.regex} set={(on) => search.set({ regex: on })} />
        <Option label="Filter" on={state.filter} set={(on) => search.setFilter(on)} />
        {state.filter && (
          <label>
            Context
            <input
              className="field log-search-context"
              type="number"
              min={0}
              max={MAX_CONTEXT}
              value={state.context}
              onChange={(event) => search.setFilter(true, Math.min(MAX_CONTEXT, Number(event.target.value)))}
            />
          </label>
        )}
      </div>
      {state.error !== null && (
        <p id="log-search-error" className="log-search-error" role="alert">
          {state.error}
        </p>
      )}
    </div>
  );
}

function Option({ label, on, set }: { label: string; on: boolean; set: (on: boolean) => void }) {
  return (
    <label>
      <input type="checkbox" checked={on} onChange={(event) => set(event.target.checked)} />
      {label}
    </label>
  );
}
