// A dot that pulses while what it marks is live (see motion.ts).
import { usePulse } from "./motion";

export function PulseDot({ className }: { className: string }) {
  usePulse();
  return <span className={`${className} pulse`} aria-hidden="true" />;
}
