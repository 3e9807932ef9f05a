import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import type { Door } from "../../doors/model";
import { RetryWebhookMarks } from "./RetryWebhookMarks";

afterEach(cleanup);

const script = (fields: Record<string, unknown>) =>
  ({ id: "d", projectId: "p", kind: "script", title: "Deploy", file: "/x.mjs", ...fields }) as unknown as Door;

it.each([
  {
    label: "a stated delay",
    door: script({ retry: { count: 3, delay: "30s" } }),
    marks: "↻3",
    tip: "Retries 3× every 30s",
  },
  {
    label: "no delay: the default wait",
    door: script({ retry: { count: 2 } }),
    marks: "↻2",
    tip: "Retries 2× every 5.0s",
  },
  {
    label: "an unreadable delay",
    door: script({ retry: { count: 1, delay: "soon" } }),
    marks: "↻1",
    tip: "Retries 1× every 5.0s",
  },
  {
    label: "retries and webhooks",
    door: script({ retry: { count: 1, delay: "1m" }, webhooks: { onError: "https://example.test/h" } }),
    marks: "↻1 ↗",
    tip: "Retries 1× every 1m · Sends webhooks",
  },
])("marks $label", ({ door, marks, tip }) => {
  const { container } = render(<RetryWebhookMarks door={door} />);
  const span = container.querySelector("span")!;
  expect(span.textContent).toBe(marks);
  expect(span.title).toBe(tip);
});

it("draws nothing without retries or webhooks", () => {
  const { container } = render(<RetryWebhookMarks door={script({ retry: { count: 0 }, webhooks: {} })} />);
  expect(container.innerHTML).toBe("");
});
