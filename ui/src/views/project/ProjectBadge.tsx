// A project's square badge: its picture from the badge table, else its initials.
import type { Project } from "../../doors/model";
import { badgeImage, projectInitials } from "./badges";

export interface ProjectBadgeProps {
  project: Project;
  active: boolean;
  /** Side of the square in px. */
  size?: number;
}

export function ProjectBadge({ project, active, size = 26 }: ProjectBadgeProps) {
  const image = badgeImage(String(project.id));
  return (
    <span
      className="project-badge"
      data-active={active}
      aria-hidden="true"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.5), background: image?.background }}
    >
      {image ? (
        <img src={image.src} alt="" draggable={false} />
      ) : (
        projectInitials(typeof project.title === "string" ? project.title : "")
      )}
    </span>
  );
}
