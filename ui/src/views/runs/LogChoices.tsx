// How every run log is drawn, as two toggles in a log's tool row: whether
// each line shows the time it arrived, and whether long lines wrap.
import { Clock, WrapText } from "lucide-react";
import { memo } from "react";
import { logTimes, setLogTimes } from "../../state/logTimes";
import { logWrap, setLogWrap } from "../../state/logWrap";
import { useStore } from "../../state/useStore";

export const LogChoices = memo(function LogChoices() {
  const times = useStore(logTimes);
  const wrap = useStore(logWrap);
  return (
    <>
      <button
        type="button"
        className="btn btn-ghost btn-sm"
        aria-pressed={times}
        title="Show when each line arrived"
        onClick={() => setLogTimes(!times)}
      >
        <Clock aria-hidden="true" />
        Times
      </button>
      <button
        type="button"
        className="btn btn-ghost btn-sm"
        aria-pressed={wrap}
        title="Wrap long lines"
        onClick={() => setLogWrap(!wrap)}
      >
        <WrapText aria-hidden="true" />
        Wrap
      </button>
    </>
  );
});
