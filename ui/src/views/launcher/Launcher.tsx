// The launcher: one search field over every door, every project and the
// actions. Typing narrows the list, the arrow keys move the selection (focus
// stays in the field), Enter runs the selected row and Control+Enter edits a
// door. A combo box with a list box, inside the overlay frame.
import { Search } from "lucide-react";
import { memo, useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { doorStore } from "../../doors/store";
import { getRun, runRegistry, shownRun } from "../../run/registry";
import { closeOverlays, openDoorDialog } from "../../state/overlays";
import { useStore } from "../../state/useStore";
import { modKeyHint } from "../common/keyHint";
import { ModalFrame } from "../common/ModalFrame";
import { launcherItems, matchItems, type LauncherGroup, type LauncherItem } from "./launcherItems";

const GROUPS: readonly LauncherGroup[] = ["Doors", "Projects", "Actions"];
// Rows drawn at first, a screen of the list and a few more; more follow as the list is scrolled or the selection nears the last one drawn,
// so that a keystroke over thousands of doors redraws a screenful, not every match.
const BATCH = 12;
const LIST_ID = "launcher-list";
const rowId = (item: LauncherItem) => `launcher-${item.id}`;

export interface LauncherProps {
  /** The current project, which gives the "New door…" action and "Create one"; none when absent. */
  projectId?: string | null;
}

export function Launcher({ projectId }: LauncherProps) {
  const doc = useStore(doorStore, (state) => state.document);
  // Only the shown run's id is watched: output arriving while the launcher is open rebuilds nothing.
  const shownRunId = useStore(runRegistry, (registry) => shownRun(registry)?.id ?? null);
  const items = useMemo(
    () => launcherItems(doc, projectId, shownRunId === null ? undefined : getRun(shownRunId)),
    [doc, projectId, shownRunId],
  );
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [drawn, setDrawn] = useState(BATCH);
  const matches = useMemo(() => matchItems(items, query), [items, query]);
  const shown = useMemo(() => matches.slice(0, Math.max(drawn, selected + BATCH / 2)), [matches, drawn, selected]);
  const current = matches[selected];
  const hasProject = projectId ? doc.projects.some((project) => project.id === projectId) : false;

  useEffect(() => {
    if (!current) return;
    // With the least movement: a row already in view stays where it is.
    document.getElementById(rowId(current))?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected((index) => Math.min(matches.length - 1, index + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((index) => Math.max(0, index - 1));
    } else if (event.key === "Enter" && current) {
      event.preventDefault();
      if ((event.metaKey || event.ctrlKey) && current.edit) current.edit();
      else current.run();
    }
  }

  return (
    <ModalFrame label="Open a door" onClose={closeOverlays} width={680} top="13vh">
      <div className="launcher-search">
        <Search size={18} aria-hidden="true" />
        <input
          className="launcher-input"
          role="combobox"
          aria-label="Search doors"
          aria-expanded="true"
          aria-controls={LIST_ID}
          aria-autocomplete="list"
          aria-activedescendant={current ? rowId(current) : undefined}
          placeholder="Run a door, open a project…"
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setSelected(0);
            setDrawn(BATCH);
          }}
          onKeyDown={onKeyDown}
        />
        <kbd className="launcher-key">esc</kbd>
      </div>
      <div
        id={LIST_ID}
        role="listbox"
        aria-label="Doors, projects and actions"
        className="launcher-list"
        onScroll={(event) => {
          const list = event.currentTarget;
          if (shown.length < matches.length && list.scrollTop + list.clientHeight > list.scrollHeight - 400) {
            setDrawn(shown.length + BATCH);
          }
        }}
      >
        {matches.length === 0 ? (
          <div className="launcher-empty">
            No door matches.
            {hasProject && projectId && (
              <>
                {" "}
                <button type="button" className="launcher-create" onClick={() => openDoorDialog({ projectId })}>
                  Create one
                </button>
              </>
            )}
          </div>
        ) : (
          <Groups matches={shown} total={matches.length} selected={selected} onPoint={setSelected} />
        )}
      </div>
      <footer className="launcher-footer">
        <span>
          <kbd>↵</kbd> run
        </span>
        <span>
          <kbd>{modKeyHint("↵")}</kbd> edit door
        </span>
        <span>
          <kbd>↑↓</kbd> move
        </span>
        <span className="launcher-current">
          {current && (current.meta ? `${current.meta} / ${current.title}` : current.title)}
        </span>
      </footer>
    </ModalFrame>
  );
}

interface GroupsProps {
  matches: readonly LauncherItem[];
  /** How many items match, drawn or not. */
  total: number;
  selected: number;
  onPoint: (index: number) => void;
}

// The matches keep the order doors, projects, actions, so each group is one run of rows.
function Groups({ matches, total, selected, onPoint }: GroupsProps) {
  return GROUPS.map((group) => {
    const start = matches.findIndex((match) => match.group === group);
    if (start < 0) return null;
    let end = start;
    while (end < matches.length && matches[end]!.group === group) end += 1;
    return (
      <div key={group} role="group" aria-label={group} className="launcher-group">
        <div className="eyebrow launcher-heading" role="presentation">
          {group}
        </div>
        {matches.slice(start, end).map((item, offset) => (
          <Row
            // Keyed by place: a keystroke that changes the matches rewrites the rows' text in place
            // instead of building new rows, which would cost a style pass and layout for each.
            key={offset}
            item={item}
            index={start + offset}
            total={total}
            selected={start + offset === selected}
            onPoint={onPoint}
          />
        ))}
      </div>
    );
  });
}

interface RowProps {
  item: LauncherItem;
  index: number;
  total: number;
  selected: boolean;
  onPoint: (index: number) => void;
}

const Row = memo(function Row({ item, index, total, selected, onPoint }: RowProps) {
  return (
    <button
      type="button"
      id={rowId(item)}
      role="option"
      aria-selected={selected}
      aria-posinset={index + 1}
      aria-setsize={total}
      tabIndex={-1}
      className="launcher-row"
      onMouseMove={selected ? undefined : () => onPoint(index)}
      // Focus stays in the search field.
      onMouseDown={(event) => event.preventDefault()}
      // A click runs the row; it never edits.
      onClick={() => item.run()}
    >
      <span className={item.accent ? "tag tag-brand launcher-tag" : "tag launcher-tag"}>{item.tag}</span>
      <span className="launcher-text">
        <span className="launcher-title">{item.title}</span>
        <span className="launcher-meta">{item.meta}</span>
      </span>
    </button>
  );
});
