// Run history on the settings page: how much disk the run logs may take, and
// "Clear history" for every door at once.
import { useState } from "react";
import { isDesktop } from "../../host";
import { clearHistory } from "../../run/history";
import { logBudgetMb, setLogBudgetMb } from "../../run/logFiles";
import { reportError, showToast } from "../../state/toasts";

export function RunHistorySection() {
  const [budget, setBudget] = useState(() => String(logBudgetMb()));
  if (!isDesktop) return <p>In the browser preview nothing runs, so no run is kept.</p>;

  const save = () => {
    const mb = Number(budget.trim());
    if (!Number.isInteger(mb) || mb < 1) {
      reportError(new Error("The log budget is a whole number of megabytes, 1 or more."));
      return;
    }
    setLogBudgetMb(mb).then(() => showToast(`Run logs keep up to ${mb} MB`, "info"), reportError);
  };

  return (
    <>
      <p>
        Every line of every run is kept with its time in the app's data folder under <code>runs/</code>, and the run
        panel lists each door's earlier runs, also after a restart. When the logs take more than the budget, the oldest
        finished runs go first.
      </p>
      <div className="settings-row">
        <input
          className="field field-mono"
          aria-label="Run log budget in megabytes"
          inputMode="numeric"
          value={budget}
          onChange={(event) => setBudget(event.target.value)}
        />
        <button type="button" className="btn btn-ghost" onClick={save}>
          Save
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => clearHistory().catch(reportError)}>
          Clear history
        </button>
      </div>
    </>
  );
}
