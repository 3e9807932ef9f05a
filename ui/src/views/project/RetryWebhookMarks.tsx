// "↻3 ↗": the door retries and/or sends webhooks.
import { formatDuration, parseDuration } from "../../doors/formats";
import type { Door } from "../../doors/model";
import { DEFAULT_RETRY_DELAY_MS } from "../../run/runs";

function retryOf(door: Door): { count: number; delay: string } | undefined {
  const retry = door.retry as { count?: unknown; delay?: unknown } | undefined;
  if (typeof retry !== "object" || retry === null) return undefined;
  const count = Number(retry.count);
  if (!(count > 0)) return undefined;
  // A missing or unreadable delay is the engine's default wait.
  const stated = typeof retry.delay === "string" && parseDuration(retry.delay) !== undefined ? retry.delay : undefined;
  return { count, delay: stated ?? formatDuration(DEFAULT_RETRY_DELAY_MS) };
}

function sendsWebhooks(door: Door): boolean {
  const hooks = door.webhooks as Record<string, unknown> | undefined;
  if (typeof hooks !== "object" || hooks === null) return false;
  return [hooks.onStart, hooks.onComplete, hooks.onError].some((url) => typeof url === "string" && url !== "");
}

export function RetryWebhookMarks({ door }: { door: Door }) {
  const retry = retryOf(door);
  const webhooks = sendsWebhooks(door);
  if (!retry && !webhooks) return null;
  const marks = [retry && `↻${retry.count}`, webhooks && "↗"].filter(Boolean).join(" ");
  const tips = [retry && `Retries ${retry.count}× every ${retry.delay}`, webhooks && "Sends webhooks"];
  return (
    <span className="door-marks" title={tips.filter(Boolean).join(" · ")}>
      {marks}
    </span>
  );
}
