// The project badge: a picture from the badge table, or the title's initials.
import appIcon from "../../assets/app-icon.png";

export interface BadgeImage {
  readonly src: string;
  readonly background: string;
}

// A playing card drawn on the badge's red ground: a white card, tilted, with a blue comma in its centre.
const cardPicture = `data:image/svg+xml,${encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">` +
    `<g transform="rotate(-8 12 12)"><rect x="6" y="3.5" width="12" height="17" rx="1.5" fill="#fff"/>` +
    `<rect x="7.5" y="5" width="9" height="14" rx="0.75" fill="none" stroke="#fa0000" stroke-width="0.75"/>` +
    `<path d="M12.2 9.5h1.6l-1.4 5h-1.6z" fill="#6c8ff5"/></g></svg>`,
)}`;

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
