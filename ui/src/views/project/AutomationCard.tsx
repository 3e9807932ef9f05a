// A script or flow: its tag, marks and shortcut, the title, what it runs and the last run.
import { baseName } from "../../doors/formats";
import { doorKindInfo, type FlowDoor, type Project, type ScriptDoor } from "../../doors/model";
import { modKeyHint } from "../common/keyHint";
import { shortAddress, titleText } from "./cardText";
import { DoorCardShell } from "./DoorCardShell";
import { LastRunText } from "./LastRunText";
import { RetryWebhookMarks } from "./RetryWebhookMarks";

export interface AutomationCardProps {
  door: ScriptDoor | FlowDoor;
  project: Project;
  /** The digit of its keyboard shortcut (1 to 9), when it has one. */
  shortcut?: number;
}

/** The script file's name; for a flow its file's name, or where the builder opens it. */
export function automationSubtitle(door: ScriptDoor | FlowDoor): string {
  if (door.kind === "script") return typeof door.file === "string" ? baseName(door.file) : "";
  if (typeof door.file === "string" && door.file) return baseName(door.file);
  return `builder · ${typeof door.url === "string" && door.url ? shortAddress(door.url) : ""}`;
}

export function AutomationCard({ door, project, shortcut }: AutomationCardProps) {
  const flow = door.kind === "flow";
  return (
    <DoorCardShell door={door} project={project} className="automation-card">
      <span className="automation-top">
        <span className={flow ? "tag tag-brand" : "tag"}>{doorKindInfo(door.kind)?.tag}</span>
        <span className="automation-top-right">
          <RetryWebhookMarks door={door} />
          {shortcut !== undefined && <kbd className="automation-key">{modKeyHint(String(shortcut))}</kbd>}
        </span>
      </span>
      <span className="automation-bottom">
        <span className="automation-title">{titleText(door)}</span>
        <span className="automation-meta">
          <span className="automation-subtitle">{automationSubtitle(door)}</span>
          <LastRunText door={door} />
        </span>
      </span>
    </DoorCardShell>
  );
}
