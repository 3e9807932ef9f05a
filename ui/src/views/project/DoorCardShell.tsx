// The frame of the launch, automation and link cards: one button under the
// whole card that activates the door, the card's content, the pencil, and the
// running mark.
import { useId, type ReactNode } from "react";
import type { Door, Project } from "../../doors/model";
import { activateDoor } from "../../run/activate";
import { useDoorRunning } from "../../run/useRuns";
import { reportError } from "../../state/toasts";
import { EditDoorButton } from "./EditDoorButton";
import { titleText } from "./cardText";

export interface DoorCardShellProps {
  door: Door;
  project: Project;
  /** The class of the card's look ("launch-card", ...). */
  className: string;
  /** False for cards that never show a running mark. */
  showsRunning?: boolean;
  children: ReactNode;
}

export function DoorCardShell({ door, project, className, showsRunning = true, children }: DoorCardShellProps) {
  const running = useDoorRunning(door.id);
  const content = useId();
  return (
    <div className="door door-card" data-door-id={door.id} data-running={showsRunning && running}>
      {/* Named by the door's title; what the card shows is read as its description. The button
          lies under the whole card and the content over it lets clicks through, but for the
          buttons it holds of its own (the last run). */}
      <button
        type="button"
        className="door-card-button"
        title={titleText(door)}
        aria-label={titleText(door)}
        aria-describedby={content}
        onClick={() => activateDoor(door, project).catch(reportError)}
      />
      <div id={content} className={`door-card-content ${className}`}>
        {children}
      </div>
      <EditDoorButton door={door} />
    </div>
  );
}
