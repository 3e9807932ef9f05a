// How long ago something happened ("2 min ago"), kept up to date by the shared clock.
import { formatRelativeTime } from "../../doors/formats";
import { minuteClock } from "../../state/clock";
import { useStore } from "../../state/useStore";

export function RelativeTime({ time }: { time: number | undefined }) {
  return <>{useStore(minuteClock, (now) => formatRelativeTime(time, now))}</>;
}
