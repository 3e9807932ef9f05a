// Opens a file or folder in an editor app outside any run (the script page's
// "Open in …"): the opener's exit code is awaited, so a missing program is
// reported instead of passing in silence.
import { openAppScript } from "../apps/openApp";
import { expandTilde, invoke, platform } from "../host";
import { exitWaiters, procOutput, wireRunEvents } from "./registry";

/** Resolves once the app has been started; fails with what the opener said when it could not start it. */
export async function openInApp(appName: string, path: string): Promise<void> {
  await wireRunEvents();
  const procId = crypto.randomUUID();
  const said: string[] = [];
  const exited = new Promise<number | null>((settle) => exitWaiters.set(procId, settle));
  procOutput.set(procId, (line) => said.push(line));
  try {
    await invoke("run_process", {
      procId,
      script: openAppScript(platform),
      env: { DOOR_APP: appName, DOOR_PATH: await expandTilde(path) },
    });
    const code = await exited;
    if (code !== 0) {
      const reason = said.at(-1) ?? (code === null ? "the opener was stopped" : `exit code ${code}`);
      throw new Error(`Could not open ${path} in ${appName}: ${reason}`);
    }
  } finally {
    exitWaiters.delete(procId);
    procOutput.delete(procId);
  }
}
