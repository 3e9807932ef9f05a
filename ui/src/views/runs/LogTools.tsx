// A log's tool row: Search (which opens the log's search, or brings focus back
// to its field), two toggles for how every run log is drawn (whether each
// line shows the time it arrived, whether long lines wrap), then the actions
// on the whole log.
import { Clock, Search, WrapText, type LucideIcon } from "lucide-react";
import { memo, type ReactNode } from "react";
import { logTimes, setLogTimes } from "../../state/logTimes";
import { logWrap, setLogWrap } from "../../state/logWrap";
import type { Store } from "../../state/createStore";
import { useStore } from "../../state/useStore";

interface ChoiceProps {
  choice: Pick<Store<boolean>, "getState" | "subscribe">;
  set: (on: boolean) => void;
  Icon: LucideIcon;
  label: string;
  title: string;
}

// Drawn again only when its own choice changes, not with each new line of the log.
const Choice = memo(function Choice({ choice, set, Icon, label, title }: ChoiceProps) {
  const on = useStore(choice);
  return (
    <button type="button" className="btn btn-ghost btn-sm" aria-pressed={on} title={title} onClick={() => set(!on)}>
      <Icon aria-hidden="true" />
      {label}
    </button>
  );
});

export interface LogToolsProps {
  searching: boolean;
  onSearch: () => void;
  /** The actions, drawn at the row's end. */
  children?: ReactNode;
}

export function LogTools({ searching, onSearch, children }: LogToolsProps) {
  return (
    <div className="run-log-tools">
      <button type="button" className="btn btn-ghost btn-sm" aria-expanded={searching} onClick={onSearch}>
        <Search aria-hidden="true" />
        Search
      </button>
      <Choice choice={logTimes} set={setLogTimes} Icon={Clock} label="Times" title="Show when each line arrived" />
      <Choice choice={logWrap} set={setLogWrap} Icon={WrapText} label="Wrap" title="Wrap long lines" />
      {children}
    </div>
  );
}
