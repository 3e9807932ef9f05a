import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, expect, it, vi } from "vitest";
import type { LaunchStep } from "../../doors/model";
import { LaunchStepsEditor } from "./LaunchStepsEditor";

vi.setConfig({ testTimeout: 30_000 });
afterEach(cleanup);

// Holds the list as the door editor does and records every list handed on.
function setup(initial: LaunchStep[]) {
  const changes: LaunchStep[][] = [];
  function Holder() {
    const [steps, setSteps] = useState(initial);
    return (
      <LaunchStepsEditor
        steps={steps}
        onChange={(next) => {
          changes.push(next);
          setSteps(next);
        }}
      />
    );
  }
  render(<Holder />);
  const latest = () => changes.at(-1);
  const step = (n: number) => within(screen.getByRole("listitem", { name: `Step ${n}` }));
  return { user: userEvent.setup({ delay: null }), latest, step };
}

const app: LaunchStep = { id: "a", kind: "app", app: "vscode", path: "~/Work/site", note: "kept" };
const shell: LaunchStep = { id: "s", kind: "shell", cmd: "npm run dev", background: true, waitPort: 3000 };
const url: LaunchStep = { id: "u", kind: "url", url: "http://localhost:5173" };

it.each([
  { label: "app to shell", from: app, to: "Shell", expected: { id: "a", kind: "shell", cmd: "" } },
  {
    label: "shell to url",
    from: shell,
    to: "Open URL",
    expected: { id: "s", kind: "url", url: "http://localhost:3000" },
  },
  { label: "url to app", from: url, to: "Open app", expected: { id: "u", kind: "app", app: "cursor" } },
])("choosing another kind gives a fresh step with the same id: $label", async ({ from, to, expected }) => {
  const { user, latest } = setup([from]);
  await user.selectOptions(screen.getByRole("combobox", { name: "Step 1 type" }), to);
  expect(latest()).toEqual([expected]);
});

it("moves steps one place and disables the moves off either end", async () => {
  const { user, latest, step } = setup([app, shell, url]);
  expect(step(1).getByRole("button", { name: "Move up" })).toHaveProperty("disabled", true);
  expect(step(3).getByRole("button", { name: "Move down" })).toHaveProperty("disabled", true);
  expect(screen.getAllByText(/^0[1-3]$/).map((n) => n.textContent)).toEqual(["01", "02", "03"]);

  await user.click(step(1).getByRole("button", { name: "Move down" }));
  expect(latest()?.map((s) => s.id)).toEqual(["s", "a", "u"]);
  await user.click(step(3).getByRole("button", { name: "Move up" }));
  expect(latest()?.map((s) => s.id)).toEqual(["s", "u", "a"]);
  expect(latest()?.[2]).toEqual(app);

  await user.click(step(2).getByRole("button", { name: "Remove step" }));
  expect(latest()?.map((s) => s.id)).toEqual(["s", "a"]);
});

it("edits a shell step's background and port, dropping the port with the background", async () => {
  const { user, latest } = setup([{ id: "s", kind: "shell", cmd: "" }]);
  await user.type(screen.getByRole("textbox", { name: "Command" }), "supabase start");
  expect(screen.getByRole("textbox", { name: "Command" })).toHaveProperty("placeholder", "supabase start");
  expect(screen.queryByRole("spinbutton", { name: "Wait for port" })).toBeNull();

  await user.click(screen.getByRole("checkbox", { name: "Keeps running (dev server)" }));
  expect(latest()).toEqual([{ id: "s", kind: "shell", cmd: "supabase start", background: true }]);
  await user.type(screen.getByRole("spinbutton", { name: "Wait for port" }), "54321");
  expect(latest()?.[0]).toMatchObject({ waitPort: 54321 });
  await user.clear(screen.getByRole("spinbutton", { name: "Wait for port" }));
  expect(latest()?.[0]).not.toHaveProperty("waitPort");
  await user.type(screen.getByRole("spinbutton", { name: "Wait for port" }), "8080");

  await user.click(screen.getByRole("checkbox", { name: "Keeps running (dev server)" }));
  expect(latest()).toEqual([{ id: "s", kind: "shell", cmd: "supabase start" }]);
});

it("offers a wait for an address instead of a port, and a restart rule, on a background step", async () => {
  const { user, latest } = setup([{ id: "s", kind: "shell", cmd: "npm run dev", background: true, waitPort: 5173 }]);
  await user.selectOptions(screen.getByRole("combobox", { name: "Wait for" }), "Wait for address");
  expect(latest()?.[0]).not.toHaveProperty("waitPort");
  await user.type(screen.getByRole("textbox", { name: "Wait for address" }), "http://localhost:5173/");
  expect(latest()?.[0]).toMatchObject({ waitUrl: "http://localhost:5173/" });
  expect(screen.getAllByRole("option", { name: /Never|If it fails|Always/ }).map((o) => o.textContent)).toEqual([
    "Never",
    "If it fails",
    "Always",
  ]);
  await user.selectOptions(screen.getByRole("combobox", { name: "Restart" }), "If it fails");
  expect(latest()?.[0]).toMatchObject({ restart: "on-failure" });
  await user.selectOptions(screen.getByRole("combobox", { name: "Restart" }), "Never");
  expect(latest()?.[0]).not.toHaveProperty("restart");

  await user.selectOptions(screen.getByRole("combobox", { name: "Restart" }), "Always");
  await user.click(screen.getByRole("checkbox", { name: "Keeps running (dev server)" }));
  expect(latest()).toEqual([{ id: "s", kind: "shell", cmd: "npm run dev" }]);
});

it("offers a wait for a line of output, checking the pattern as it is typed", async () => {
  const { user, latest } = setup([
    { id: "s", kind: "shell", cmd: "npm run dev", background: true, waitUrl: "http://localhost:5173/" },
  ]);
  await user.selectOptions(screen.getByRole("combobox", { name: "Wait for" }), "Wait for a line of output");
  expect(latest()?.[0]).not.toHaveProperty("waitUrl");
  const pattern = screen.getByRole("textbox", { name: "Wait for a line matching" });
  await user.type(pattern, "ready in (\\d+");
  expect(screen.getByRole("alert").textContent).toMatch(/^Not a valid pattern: /);
  expect(pattern.getAttribute("aria-invalid")).toBe("true");
  await user.type(pattern, ") ms");
  expect(screen.queryByRole("alert")).toBeNull();
  expect(latest()?.[0]).toMatchObject({ waitLine: "ready in (\\d+) ms" });
  await user.click(screen.getByRole("checkbox", { name: "Keeps running (dev server)" }));
  expect(latest()).toEqual([{ id: "s", kind: "shell", cmd: "npm run dev" }]);
});

it("edits an app step's app and folder, a cleared folder removing the path", async () => {
  const { user, latest } = setup([app]);
  expect(screen.getAllByRole("option", { name: /Cursor|VS Code|Terminal/ }).map((o) => o.textContent)).toEqual([
    "Cursor",
    "VS Code",
    "Terminal",
  ]);
  await user.selectOptions(screen.getByRole("combobox", { name: "App" }), "Terminal");
  expect(latest()).toEqual([{ ...app, app: "terminal" }]);
  await user.clear(screen.getByRole("textbox", { name: "Folder" }));
  expect(latest()).toEqual([{ id: "a", kind: "app", app: "terminal", note: "kept" }]);
});

it("shows an empty list and adds shell steps", async () => {
  const { user, latest } = setup([]);
  expect(screen.getByText("No steps yet.")).toBeTruthy();
  await user.click(screen.getByRole("button", { name: "Add step" }));
  expect(latest()).toEqual([{ id: expect.stringMatching(/^[0-9a-f-]{36}$/), kind: "shell", cmd: "" }]);
  expect(screen.getByRole("combobox", { name: "Step 1 type" })).toHaveProperty("value", "shell");
});
