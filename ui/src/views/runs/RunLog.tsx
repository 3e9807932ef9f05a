// The shown run's log in the run panel, with its tools in one row: search
// (also Control+F anywhere in the window), whether each line shows the time
// it arrived, whether long lines wrap, and the actions on the whole log.
//
// The live view draws the lines kept in memory (the last 800) and follows
// new output. Where the run's file on disk holds more, the whole file is
// shown a window at a time instead: for a finished run that kept 800 lines or
// more, and for a running one once the person scrolls to the top of what is
// in memory (back at the file's end, the live view follows again). An open
// search shows its own view of the whole file over these, so closing it
// returns to the view below as it was. A file that cannot be read is said so,
// and the lines in memory are shown and searched instead. In the browser
// preview there are no files: the lines in memory are searched.
import {
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
} from "react";
import { isDesktop } from "../../host";
import { droppedNote, searchRunLog, type LogSearch } from "../../run/logFiles";
import { fileLines, memoryLines, type LogSource } from "../../run/logSource";
import { MAX_LOG_LINES, type LogLine, type Run } from "../../run/registry";
import { logTimes } from "../../state/logTimes";
import { logWrap } from "../../state/logWrap";
import { useStore } from "../../state/useStore";
import { LogSearchBar } from "./LogSearchBar";
import { LogTools } from "./LogTools";
import type { LineFrom } from "./logRow";
import {
  alignMatches,
  createLogSearch,
  filteredLines,
  matchRanges,
  searchLines,
  type LogSearchControl,
} from "./logSearch";
import { LogView } from "./LogView";
import { WindowedLog } from "./WindowedLog";

const NO_FAILURE = { getState: () => null, subscribe: () => () => undefined };

export interface RunLogHandle {
  /** Opens the search, or brings focus back to its field. */
  openSearch(): void;
}

export interface RunLogProps {
  run: Run;
  /** Drawn at the end of the tool row. */
  actions?: ReactNode;
  ref?: Ref<RunLogHandle>;
}

export function RunLog({ run, actions, ref }: RunLogProps) {
  const times = useStore(logTimes);
  const wrap = useStore(logWrap);
  const running = run.status === "running";
  const source = useMemo(() => (isDesktop ? fileLines(run.id) : null), [run.id]);
  const failure = useStore(source ?? NO_FAILURE, (state) => (state === null ? null : state.failure));
  const onDisk = source !== null && failure === null;
  const dropped = useStore(source ?? NO_FAILURE, (state) => (state === null ? 0 : state.dropped));
  // The lines in memory, for searches made while the file cannot be read.
  const memory = useRef(run.log);
  const [view, setView] = useState({ runId: run.id, readingBack: false, liveKey: 0 });
  const [search, setSearch] = useState<{ runId: string; control: LogSearchControl } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);

  // Another run shown: its log starts as a run's log does, without a search.
  const shownView = view.runId === run.id ? view : { runId: run.id, readingBack: false, liveKey: view.liveKey };
  const shownSearch = search?.runId === run.id ? search.control : null;
  useEffect(() => {
    memory.current = run.log;
  }, [run.log]);
  useEffect(() => () => search?.control.dispose(), [search]);
  useEffect(() => {
    if (running && (shownView.readingBack || shownSearch)) source?.refresh();
  }, [run.log, running, shownView.readingBack, shownSearch, source]);
  // A live run's search follows its log as it grows.
  useEffect(() => {
    if (running) shownSearch?.grown();
  }, [run.log, running, shownSearch]);
  // Once the file cannot be read, what the search found in it is sought again among the lines in memory.
  useEffect(() => {
    if (!onDisk) shownSearch?.refresh();
  }, [onDisk, shownSearch]);
  useEffect(() => {
    if (shownSearch || !refocus.current) return;
    refocus.current = false;
    body.current?.querySelector<HTMLElement>(".run-log-layer:not([data-covered]) [role='log']")?.focus();
  }, [shownSearch]);

  const fileShown = onDisk && (shownView.readingBack || (!running && run.log.length >= MAX_LOG_LINES));
  const open = () => {
    if (!shownSearch) {
      const searcher = async (wanted: LogSearch) => {
        const found = source?.getState().failure === null ? await searchRunLog(run.id, wanted) : null;
        return found ?? searchLines(memory.current, wanted);
      };
      setSearch({ runId: run.id, control: createLogSearch(searcher) });
    }
    field.current?.focus();
    field.current?.select();
  };
  useImperativeHandle(ref, () => ({ openSearch: open }));
  const close = () => {
    refocus.current = true;
    setSearch(null);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !shownSearch) return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  // Scrolled to the top of the lines in memory while more are on disk: the whole file from there.
  const onTop =
    onDisk && running && run.log.length >= MAX_LOG_LINES
      ? () => setView({ ...shownView, readingBack: true })
      : undefined;
  // Back at the file's end while the run goes on: the live view follows again.
  const onEnd =
    shownView.readingBack && running
      ? () => setView({ runId: run.id, readingBack: false, liveKey: shownView.liveKey + 1 })
      : undefined;
  const fileLayer = fileShown && source !== null;

  return (
    <div className="run-log" onKeyDown={onKeyDown}>
      <LogTools searching={shownSearch !== null} onSearch={open}>
        {actions}
      </LogTools>
      {shownSearch && <LogSearchBar search={shownSearch} field={field} onClose={close} />}
      {failure !== null && (
        <p className="run-log-note" role="status">
          {failure}
        </p>
      )}
      {onDisk && dropped > 0 && (
        <p className="run-log-note" role="status">
          {droppedNote(dropped)}
        </p>
      )}
      <div ref={body} className="run-log-body">
        <Layer covered={fileLayer || shownSearch !== null}>
          <LogView key={shownView.liveKey} lines={run.log} onTop={onTop} />
        </Layer>
        {fileLayer && (
          <Layer over covered={shownSearch !== null}>
            <WindowedLog
              source={source}
              times={times}
              wrap={wrap}
              openFromEnd={shownView.readingBack ? run.log.length : 0}
              onEnd={onEnd}
            />
          </Layer>
        )}
        {shownSearch && (
          <Layer over>
            <SearchedLog
              search={shownSearch}
              source={onDisk ? source : null}
              lines={run.log}
              times={times}
              wrap={wrap}
            />
          </Layer>
        )}
      </div>
    </div>
  );
}

// A view under another keeps its place, hidden.
export function Layer({
  over = false,
  covered = false,
  children,
}: {
  over?: boolean;
  covered?: boolean;
  children: ReactNode;
}) {
  return (
    <div
      className={over ? "run-log-layer run-log-over" : "run-log-layer"}
      data-covered={covered || undefined}
      style={covered ? { visibility: "hidden" } : undefined}
    >
      {children}
    </div>
  );
}

// The whole log with the matches marked, the current one in view; with the
// filter, only the matching lines and their context.
export function SearchedLog({
  search,
  source,
  lines,
  times,
  wrap,
  fromOf,
}: {
  search: LogSearchControl;
  source: LogSource | null;
  lines: readonly LogLine[];
  times: boolean;
  wrap: boolean;
  fromOf?: (index: number) => LineFrom | undefined;
}) {
  const { result: found, filter, context, current } = useStore(search);
  // Until the file's length is known (a live run's file is first asked for
  // when its search opens), the lines in memory are shown: never an empty log.
  const known = useStore(source ?? NO_FAILURE, (state) => state !== null && state.total !== null);
  const searched = useMemo(() => (source && known ? source : memoryLines(lines)), [source, known, lines]);
  // The matches counted as the shown lines are, whatever was dropped between the search and their reading.
  const dropped = useStore(searched, (state) => state.dropped);
  const result = useMemo(() => (found ? alignMatches(found, dropped) : null), [found, dropped]);
  const only = useMemo(
    () => (filter && result ? filteredLines(result.matches, result.total, context) : null),
    [filter, result, context],
  );
  const marks = useMemo(() => matchRanges(found?.search), [found]);
  return (
    <WindowedLog
      source={searched}
      only={only}
      times={times}
      wrap={wrap}
      marks={marks}
      current={result?.matches[current - result.gone] ?? null}
      label="Search results"
      fromOf={fromOf}
    />
  );
}
