// The texts cards show: short addresses, link initials, titles.

/** Host (with port) and path of a URL, the path left out when it is "/"; the text itself when it is no URL. */
export function shortAddress(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return text;
  }
  return url.pathname === "/" ? url.host : `${url.host}${url.pathname}`;
}

/** The first two letters or digits of a link's title, upper-cased; "↗" when it has none. */
export function linkInitials(title: string): string {
  const letters = [...title.replace(/[^\p{L}\p{N}]/gu, "")].slice(0, 2).join("");
  return letters ? letters.toUpperCase() : "↗";
}

/** A record's title as text; a hand-edited file may hold anything there. */
export function titleText(record: { title?: unknown }): string {
  return typeof record.title === "string" ? record.title : String(record.title ?? "");
}
