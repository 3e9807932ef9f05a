// A link: its initials tile, the title over the target, and an arrow or a folder.
import { ArrowUpRight, FolderOpen } from "lucide-react";
import { hasScheme } from "../../host";
import type { LinkDoor, Project } from "../../doors/model";
import { linkInitials, shortAddress, titleText } from "./cardText";
import { DoorCardShell } from "./DoorCardShell";

export function LinkCard({ door, project }: { door: LinkDoor; project: Project }) {
  const target = typeof door.target === "string" ? door.target : "";
  const url = hasScheme(target);
  const Icon = url ? ArrowUpRight : FolderOpen;
  return (
    <DoorCardShell door={door} project={project} className="link-card" showsRunning={false}>
      <span className="link-tile" aria-hidden="true">
        {linkInitials(titleText(door))}
      </span>
      <span className="link-body">
        <span className="link-title">{titleText(door)}</span>
        <span className="link-target">{url ? shortAddress(target) : target}</span>
      </span>
      <Icon size={14} className="link-icon" aria-hidden="true" />
    </DoorCardShell>
  );
}
