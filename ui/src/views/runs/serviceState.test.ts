import { describe, expect, it } from "vitest";
import type { Door } from "../../doors/model";
import type { Run, RunStep } from "../../run/registry";
import { serviceName, serviceState } from "./serviceState";

const NOW = 1_800_000_000_000;
const run = (status: Run["status"], steps: RunStep[]): Run => ({
  id: "r",
  doorId: "dev",
  title: "Dev",
  subtitle: "",
  status,
  steps,
  log: [],
  startedAt: NOW - 60_000,
  attempt: 1,
  attempts: 1,
});
const opener: Door = {
  id: "dev",
  projectId: "shop",
  kind: "launch",
  title: "Dev",
  steps: [
    { id: "s1", kind: "shell", cmd: "npm run api", background: true, waitLine: "ready" },
    { id: "s2", kind: "shell", cmd: "npm run web", background: true, waitPort: 5173 },
  ],
};
const api = (patch: Partial<RunStep> = {}): RunStep => ({ label: "npm run api", status: "bg", ...patch });
const web = (patch: Partial<RunStep> = {}): RunStep => ({ label: "npm run web", status: "wait", ...patch });

describe("a service row", () => {
  it.each<{ label: string; of: Run; name: string; state: string }>([
    {
      label: "waiting for its port",
      of: run("running", [api(), web({ status: "run" })]),
      name: "Dev \u00b7 npm run web",
      state: "waiting for localhost:5173",
    },
    {
      label: "waiting for a line",
      of: run("running", [api({ status: "run", note: "waiting for a line matching /ready/" }), web()]),
      name: "Dev \u00b7 npm run api",
      state: "waiting for a line matching /ready/",
    },
    { label: "up", of: run("running", [api(), web({ status: "bg" })]), name: "Dev \u00b7 npm run web", state: "ready" },
    {
      label: "about to restart",
      of: run("running", [api({ status: "run", restartAt: NOW + 7_200, restarts: 2 }), web({ status: "bg" })]),
      name: "Dev \u00b7 npm run api",
      state: "restarting in 8 s",
    },
    {
      label: "asking about a port in use",
      of: run("running", [api(), web({ status: "run", busyPort: { port: 5173, text: "" } })]),
      name: "Dev \u00b7 npm run web",
      state: "port 5173 in use",
    },
    {
      label: "given up",
      of: run("failed", [api({ status: "fail", gaveUp: true }), web({ status: "skip" })]),
      name: "Dev \u00b7 npm run api",
      state: "gave up",
    },
    {
      label: "failed",
      of: run("failed", [api({ status: "fail" }), web({ status: "skip" })]),
      name: "Dev \u00b7 npm run api",
      state: "failed",
    },
    { label: "done", of: run("done", [api({ status: "done" }), web({ status: "done" })]), name: "Dev", state: "done" },
    { label: "a script", of: run("running", []), name: "Dev", state: "running" },
  ])("$label", ({ of, name, state }) => {
    expect(serviceName(of)).toBe(name);
    expect(serviceState(of, opener, NOW)).toBe(state);
  });
});
