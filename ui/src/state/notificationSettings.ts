// Which desktop notifications about runs the person wants: one when a run
// fails, one when a long run finishes. Both are on until turned off; the
// choice is kept in local storage.
import { createStore, type Store } from "./createStore";

export interface NotificationSettings {
  readonly failed: boolean;
  readonly finished: boolean;
}

export const NOTIFICATIONS_KEY = "vexa-home:notifications";

function read(): NotificationSettings {
  let stored: Partial<Record<keyof NotificationSettings, unknown>> = {};
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(NOTIFICATIONS_KEY) ?? "{}");
    if (typeof parsed === "object" && parsed !== null) stored = parsed;
  } catch {
    // unreadable storage or text: the defaults
  }
  return { failed: stored.failed !== false, finished: stored.finished !== false };
}

const store = createStore<NotificationSettings>(read());
/** The current choice, for reading and subscribing; it changes only through `setNotificationSetting`. */
export const notificationSettings: Pick<Store<NotificationSettings>, "getState" | "subscribe"> = store;

export function setNotificationSetting(kind: keyof NotificationSettings, on: boolean): void {
  store.setState((current) => (current[kind] === on ? current : { ...current, [kind]: on }));
  try {
    window.localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(store.getState()));
  } catch {
    // kept for this session only
  }
}
