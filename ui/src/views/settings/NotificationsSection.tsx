// Which desktop notifications about runs are shown; in the browser preview none are.
import { isDesktop } from "../../host";
import { notificationSettings, setNotificationSetting } from "../../state/notificationSettings";
import { useStore } from "../../state/useStore";

export function NotificationsSection() {
  const settings = useStore(notificationSettings);
  if (!isDesktop) return <p>In the browser preview, no notifications are shown.</p>;
  return (
    <>
      <p>
        While the window is in the background, your desktop tells you when a run ends. A click on the notification shows
        the run.
      </p>
      <label className="settings-check">
        <input
          type="checkbox"
          checked={settings.failed}
          onChange={(event) => setNotificationSetting("failed", event.target.checked)}
        />
        When a run fails
      </label>
      <label className="settings-check">
        <input
          type="checkbox"
          checked={settings.finished}
          onChange={(event) => setNotificationSetting("finished", event.target.checked)}
        />
        When a run of 30 s or more finishes
      </label>
    </>
  );
}
