// "All output": the lines of a project's runs in one log, in the order they
// arrived, each led by its door's title (and its step's label in a run of
// several steps) in the door's colour. A toggle per door hides or shows its
// lines, remembered per project. Search, Copy log and Save log… take what is
// shown: the lines in memory of the doors not hidden. The log is drawn as a
// single run's live log is, and follows new output the same way.
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { formatClockTime } from "../../doors/formats";
import { createCombiner, doorColour, projectRuns } from "../../run/combinedLog";
import type { LogLine, Run } from "../../run/registry";
import { hiddenDoors, hiddenOutput, setOutputHidden } from "../../state/hiddenOutput";
import { logTimes } from "../../state/logTimes";
import { logWrap } from "../../state/logWrap";
import { useStore } from "../../state/useStore";
import { LogActions } from "./LogActions";
import type { LineFrom } from "./logRow";
import { LogSearchBar } from "./LogSearchBar";
import { LogTools } from "./LogTools";
import { createLogSearch, drawnText, searchLines, type LogSearchControl } from "./logSearch";
import { LogView } from "./LogView";
import { Layer, SearchedLog, type RunLogHandle } from "./RunLog";

export interface CombinedLogProps {
  projectId: string;
  /** The project's doors, in their order: it gives each door its colour. */
  doorIds: readonly string[];
  /** The registry's runs. */
  runs: readonly Run[];
  ref?: Ref<RunLogHandle>;
}

/** The shown lines as plain text: "{time }{label} | {text}" each, escape sequences removed. */
export function combinedText(
  lines: readonly LogLine[],
  fromOf: (line: LogLine) => LineFrom | undefined,
  times: boolean,
): string {
  let text = "";
  for (const line of lines) {
    const time = times ? `${formatClockTime(line.time)} ` : "";
    text += `${time}${fromOf(line)?.label ?? ""} | ${drawnText(line.text)}\n`;
  }
  return text;
}

export function CombinedLog({ projectId, doorIds, runs, ref }: CombinedLogProps) {
  const times = useStore(logTimes);
  const wrap = useStore(logWrap);
  const hidden = useStore(hiddenOutput, (state) => hiddenDoors(state, projectId));
  const [combine] = useState(createCombiner);
  const shownRuns = projectRuns(runs, doorIds);
  const combined = combine(
    shownRuns.filter((run) => !hidden.includes(run.doorId)),
    doorIds,
  );
  const { fromOf } = combined;
  // The lines shown, for searches, copies and saves, as they are when one is made.
  const shown = useRef(combined.lines);
  const shownFrom = useRef(fromOf);
  useLayoutEffect(() => {
    shown.current = combined.lines;
    shownFrom.current = fromOf;
  }, [combined.lines, fromOf]);
  const [search, setSearch] = useState<{ control: LogSearchControl; lines: readonly LogLine[] } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);

  const control = search?.control;
  useEffect(() => () => control?.dispose(), [control]);

  const open = () => {
    if (!search) {
      // Each search takes the lines shown when it is made, and the results view shows those.
      const made = createLogSearch(async (wanted) => {
        const lines = shown.current;
        setSearch({ control: made, lines });
        return searchLines(lines, wanted);
      });
      setSearch({ control: made, lines: shown.current });
    }
    field.current?.focus();
    field.current?.select();
  };
  useImperativeHandle(ref, () => ({ openSearch: open }));
  const close = () => {
    setSearch(null);
    body.current?.querySelector<HTMLElement>("[role='log']")?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !search) return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  const searched = search?.lines ?? [];
  const searchedFrom = (index: number) => (searched[index] ? fromOf(searched[index]) : undefined);

  // One toggle per door with a run shown, in the doors' order.
  const doors = shownRuns.filter((run, index) => shownRuns.findIndex((r) => r.doorId === run.doorId) === index);
  // One object for the panel's life, so the actions are not drawn again for each line.
  const [given] = useState(() => ({
    text: () => combinedText(shown.current, shownFrom.current, logTimes.getState()),
    name: "All output.log",
  }));

  return (
    <div className="run-log" onKeyDown={onKeyDown}>
      <LogTools searching={search !== null} onSearch={open}>
        <LogActions given={given} />
      </LogTools>
      {doors.length > 0 && (
        <div className="output-doors" role="group" aria-label="Doors shown">
          {doors.map((run) => {
            const on = !hidden.includes(run.doorId);
            return (
              <button
                key={run.doorId}
                type="button"
                className={`output-door log-from-${doorColour(doorIds, run.doorId)}`}
                aria-pressed={on}
                title={on ? `Hide the lines of ${run.title}` : `Show the lines of ${run.title}`}
                onClick={() => setOutputHidden(projectId, run.doorId, on)}
              >
                {run.title}
              </button>
            );
          })}
        </div>
      )}
      {search && <LogSearchBar search={search.control} field={field} onClose={close} />}
      <div ref={body} className="run-log-body">
        <Layer covered={search !== null}>
          <LogView
            lines={combined.lines}
            fromOf={fromOf}
            emptyText={doors.length === 0 ? "No run of this project yet." : "No output yet."}
          />
        </Layer>
        {search && (
          <Layer over>
            <SearchedLog
              search={search.control}
              source={null}
              lines={search.lines}
              times={times}
              wrap={wrap}
              fromOf={searchedFrom}
            />
          </Layer>
        )}
      </div>
    </div>
  );
}
