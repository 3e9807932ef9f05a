// The flood as the desktop benchmarks run it in the window, and the CPU time
// of the app's processes.
import { readdirSync, readFileSync } from "node:fs";

export interface Flood {
  error?: string;
  received: number;
  firstBad: number; // 1-based index of the first line out of order, 0 when none
  stderrLines: number;
  code: number | null;
  start: number; // performance.now() just before invoke
  firstAt: number; // first line handled
  lastAt: number; // last line handled
  end: number; // door://exit handled
  lags: number[]; // ms each 10 ms timer fired late
  deliveries: number; // script evaluations that carried lines
  biggest: number; // most lines in one delivery
  logFailure?: string | null; // end_run_log's answer, when a run id was given
}

// Runs in the window, with the arguments script, count, procId and, to keep
// the run's log file, runId. A 10 ms timer chain records how late each timer
// fires (the page's event-loop lag) from just before the call until the exit
// event. With a run id the log is ended (written out) after the exit event.
export const floodInPage = `
const [script, count, procId, runId] = arguments;
const host = window.__VEXA_HOST__;
return new Promise((done) => {
  const r = { received: 0, firstBad: 0, stderrLines: 0, code: null, start: 0, firstAt: 0, lastAt: 0, end: 0, lags: [], deliveries: 0, biggest: 0 };
  // One delivery is one script evaluation: its handlers run back to back, and
  // a microtask queued by the first runs only after the last.
  let inDelivery = 0;
  const closeDelivery = () => { r.biggest = Math.max(r.biggest, inDelivery); inDelivery = 0; };
  let probing = true;
  let due = performance.now() + 10;
  const tick = () => {
    const now = performance.now();
    r.lags.push(Math.max(0, now - due));
    if (!probing) return;
    due = now + 10;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  const stops = [];
  const finish = (extra) => {
    probing = false;
    clearTimeout(guard);
    for (const stop of stops) stop();
    done(Object.assign(r, extra));
  };
  const guard = setTimeout(() => finish({ error: "no exit event within 120 s" }), 120000);
  Promise.all([
    host.listen("door://log", (e) => {
      if (e.procId !== procId) return;
      if (e.stream !== "stdout") { r.stderrLines++; return; }
      if (inDelivery++ === 0) { r.deliveries++; queueMicrotask(closeDelivery); }
      const n = ++r.received;
      if (n === 1) r.firstAt = performance.now();
      if (r.firstBad === 0 && e.line !== "line " + n) r.firstBad = n;
      if (n === count) r.lastAt = performance.now();
    }),
    host.listen("door://exit", (e) => {
      if (e.procId !== procId) return;
      r.end = performance.now();
      if (!runId) return finish({ code: e.code });
      host.invoke("end_run_log", { runId }).then(
        (logFailure) => finish({ code: e.code, logFailure }),
        (error) => finish({ code: e.code, error: String(error) }),
      );
    }),
  ]).then((unlisten) => {
    stops.push(...unlisten);
    r.start = performance.now();
    host.invoke("run_process", runId ? { procId, script, runId } : { procId, script }).catch((error) => finish({ error: String(error) }));
  });
});
`;

// CPU time (ms, 10 ms ticks) of the app process started under `home` and of
// its WebKit web process, read from /proc: where the flood's work is done.
export function cpu(home: string): { host: number; web: number } {
  const out = { host: 0, web: 0 };
  const stat = (pid: string) => {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
      .replace(/^.*\) /, "")
      .split(" ");
    return {
      ppid: fields[1]!,
      ms: (Number(fields[11]) + Number(fields[12])) * 10,
      comm: readFileSync(`/proc/${pid}/comm`, "utf8").trim(),
    };
  };
  const all = new Map<string, ReturnType<typeof stat>>();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      all.set(pid, stat(pid));
    } catch {
      // gone meanwhile
    }
  }
  for (const [pid, info] of all) {
    if (info.comm !== "vexa-home") continue;
    try {
      if (
        !readFileSync(`/proc/${pid}/environ`, "utf8")
          .split("\0")
          .includes(`HOME=${home}`)
      )
        continue;
    } catch {
      continue;
    }
    out.host += info.ms;
    for (const child of all.values())
      if (child.ppid === pid && child.comm.startsWith("WebKitWebProces"))
        out.web += child.ms;
  }
  return out;
}
