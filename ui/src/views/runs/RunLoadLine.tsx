// A running run's ports, as links to their pages, and its CPU and memory use,
// read while this line is shown: in the panel's head for the shown run, and
// smaller under each other running run's row.
import { memo, useEffect } from "react";
import { openTarget } from "../../host";
import { runLoads, watchRunLoads } from "../../run/processStats";
import { reportError } from "../../state/toasts";
import { useStore } from "../../state/useStore";

export interface RunLoadLineProps {
  runId: string;
  /** The smaller line under a row of the other runs, named after that run. */
  ofRow?: string;
}

function formatBytes(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  return mb < 1024 ? `${Math.round(mb)} MB` : `${(mb / 1024).toFixed(1)} GB`;
}

export const RunLoadLine = memo(function RunLoadLine({ runId, ofRow }: RunLoadLineProps) {
  useEffect(() => watchRunLoads(), []);
  const load = useStore(runLoads, (loads) => loads.get(runId));
  if (!load) return null;
  return (
    <p
      className={ofRow === undefined ? "run-load" : "run-load run-other-load"}
      aria-label={ofRow === undefined ? "Ports and load" : `Ports and load of ${ofRow}`}
    >
      {load.ports.map((port) => {
        const url = `http://localhost:${port}/`;
        return (
          <a
            key={port}
            className="run-port"
            href={url}
            onClick={(event) => {
              event.preventDefault();
              openTarget(url).catch(reportError);
            }}
          >
            localhost:{port}
          </a>
        );
      })}
      {load.cpuPercent !== null && <span>CPU {Math.round(load.cpuPercent)}%</span>}
      <span>{formatBytes(load.rssBytes)}</span>
    </p>
  );
});
