// The project badge: a picture from the badge table, or the title's initials.
import appIcon from "../../assets/app-icon.svg?png";
import cardPicture from "../../assets/door-card.svg?png";

export interface BadgeImage {
  readonly src: string;
  readonly background: string;
}

/** Badge pictures by project id. */
export const BADGE_TABLE: Readonly<Record<string, BadgeImage>> = Object.freeze({
  default: { src: cardPicture, background: "#fa0000" },
  "vexa-home": { src: appIcon, background: "transparent" },
});

export function badgeImage(projectId: string): BadgeImage | undefined {
  return Object.hasOwn(BADGE_TABLE, projectId) ? BADGE_TABLE[projectId] : undefined;
}

/** Two letters from the title: the first of its first two words, or the first two of its one word; "?" for none. */
export function projectInitials(title: string): string {
  const words = title
    .replace(/[^\p{L}\p{N} ]/gu, " ")
    .split(/\s+/)
    .filter(Boolean);
  const [first, second] = words;
  if (!first) return "?";
  const letters = second ? [...first][0]! + [...second][0]! : [...first].slice(0, 2).join("");
  return letters.toUpperCase();
}
