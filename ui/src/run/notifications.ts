// Desktop notifications about runs that end while the window does not have
// the focus: every failed run, and every run of 30 s or more that finished.
// Their texts are the webhooks' ("✗ Shop / Build failed: exit 3"), a failure's
// followed by the line the child failed with. Fed by the
// run registry: a run seen running is weighed once, when it ends. A click on
// a notification shows its run on its project's page. Desktop only; without
// a notification service nothing is shown and nothing is said.
import { doorStore } from "../doors/store";
import { isDesktop, notify } from "../host";
import { notificationSettings } from "../state/notificationSettings";
import { navigate } from "../state/routes";
import { getRun, runRegistry, selectRun, type LogLine, type Run } from "./registry";
import { summaryText } from "./runs";

/** A run that finished is told about from this long on. */
export const LONG_RUN_MS = 30_000;

/** The notification's text for a run that has just ended, or none. */
export function endNotice(run: Run): string | undefined {
  const settings = notificationSettings.getState();
  const long = run.endedAt !== undefined && run.endedAt - run.startedAt >= LONG_RUN_MS;
  if (!(run.status === "failed" && settings.failed) && !(run.status === "done" && long && settings.finished)) {
    return undefined;
  }
  const { doors, projects } = doorStore.getDocument();
  const door = doors.find((candidate) => candidate.id === run.doorId);
  const project = door && projects.find((candidate) => candidate.id === door.projectId);
  const name = project ? `${project.title} / ${door?.title ?? run.title}` : (door?.title ?? run.title);
  if (run.status !== "failed") return summaryText("complete", name, run);
  const line = failingLine(run.log);
  return summaryText("error", name, run, run.error) + (line === undefined ? "" : `\n${line}`);
}

// The engine's own lines begin with a mark; terminal colours are no text.
const ENGINE_LINE = /^[$\u2713\u2717\u2026\u21BB\u25A0\u2197] /;
const TERMINAL_CODES = /\x1b\[[0-9;?]*[ -/]*[@-~]/g;
const LONGEST_LINE = 200;

/** What the child said last about why it failed: its last error line, else its last output line. */
export function failingLine(log: readonly LogLine[]): string | undefined {
  let output: string | undefined;
  for (let i = log.length - 1; i >= 0; i--) {
    const { kind, text } = log[i]!;
    if ((kind !== "err" && kind !== "out") || ENGINE_LINE.test(text)) continue;
    const plain = text.replace(TERMINAL_CODES, "").trim();
    if (!plain) continue;
    const cut = plain.length > LONGEST_LINE ? `${plain.slice(0, LONGEST_LINE - 1)}\u2026` : plain;
    if (kind === "err") return cut;
    output ??= cut;
  }
  return output;
}

function showRun(runId: string, projectId: string | undefined): void {
  if (projectId) navigate({ name: "project", projectId });
  if (getRun(runId)) selectRun(runId);
}

let watching = false;

/** Starts watching run ends, once; does nothing outside the desktop app. */
export function watchRunEnds(): void {
  if (!isDesktop || watching) return;
  watching = true;
  const live = new Set<string>();
  runRegistry.subscribe(({ runs }) => {
    for (const run of runs) {
      if (run.status === "running") live.add(run.id);
      else if (live.delete(run.id)) onRunEnd(run);
    }
  });
}

function onRunEnd(run: Run): void {
  if (document.hasFocus()) return;
  const text = endNotice(run);
  if (text === undefined) return;
  const projectId = doorStore.getDocument().doors.find((door) => door.id === run.doorId)?.projectId;
  notify(text).then(
    (clicked) => {
      if (clicked) showRun(run.id, projectId);
    },
    // Without a notification service the app carries on as it was.
    () => undefined,
  );
}
