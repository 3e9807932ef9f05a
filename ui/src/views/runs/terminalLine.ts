// What a terminal would show for one line of a child's output: the colours
// and bold of SGR sequences are kept as styles, each carriage return sends the
// cursor back to the start of the line, so later text overwrites earlier text,
// and an erase in line (ESC [ K, which progress output sends after a carriage
// return) blanks what it covers. Every other escape sequence and control
// character is dropped.
import { parse } from "@ansi-tools/parser";

export interface TextStyle {
  /** CSS colours. */
  fg?: string;
  bg?: string;
  bold?: boolean;
}

export interface Segment {
  text: string;
  style?: TextStyle;
}

// Escape sequences (ESC, the 8-bit introducers) and control characters other than tab.
const SPECIAL = /[\x00-\x08\x0a-\x1f\x7f-\x9f]/;
const CONTROLS = /[\x00-\x08\x0a-\x0c\x0e-\x1f\x7f-\x9f]/g;

/** The line as drawn, in runs of equal style; plain text comes back as one unstyled segment. */
export function terminalLine(text: string): Segment[] {
  if (!SPECIAL.test(text)) return [{ text }];
  // One cell per code point: the character and the style it was written with.
  const chars: string[] = [];
  const styles: (TextStyle | undefined)[] = [];
  let cursor = 0;
  let style: TextStyle | undefined;
  for (const code of parse(text)) {
    if (code.type === "TEXT") {
      for (const char of code.raw.replace(CONTROLS, "")) {
        if (char === "\r") {
          cursor = 0;
          continue;
        }
        chars[cursor] = char;
        styles[cursor] = style;
        cursor++;
      }
    } else if ((code.type === "CSI" || code.type === "SGR") && code.command === "m") {
      style = applySgr(style, code.parameterGroups ?? code.params.map((param) => [param]));
    } else if (code.type === "CSI" && code.command === "K") {
      eraseInLine(chars, styles, cursor, code.params[0]);
    }
  }
  const segments: Segment[] = [];
  for (let i = 0; i < chars.length; i++) {
    const last = segments.at(-1);
    if (last && last.style === styles[i]) last.text += chars[i];
    else segments.push(styles[i] ? { text: chars[i]!, style: styles[i] } : { text: chars[i]! });
  }
  return segments;
}

// ESC [ K or 0 K: from the cursor to the end; 1 K: from the start to the
// cursor; 2 K: the whole line. The cursor stays where it is (never past the
// end here), so the cells before it turn into blanks.
function eraseInLine(chars: string[], styles: (TextStyle | undefined)[], cursor: number, mode = "0"): void {
  if (mode !== "0" && mode !== "" && mode !== "1" && mode !== "2") return;
  if (mode !== "1") chars.length = styles.length = cursor;
  const blanks = mode === "0" || mode === "" ? 0 : Math.min(cursor + 1, chars.length);
  for (let i = 0; i < blanks; i++) {
    chars[i] = " ";
    styles[i] = undefined;
  }
}

// The 16 basic colours come from the style sheet, so the palette suits the theme.
const basic = (index: number) => `var(--ansi-${index})`;

function tableColour(index: number): string | undefined {
  if (!Number.isInteger(index) || index < 0 || index > 255) return undefined;
  if (index < 16) return basic(index);
  if (index >= 232) {
    const grey = 8 + (index - 232) * 10;
    return `rgb(${grey}, ${grey}, ${grey})`;
  }
  const cube = index - 16;
  const level = (n: number) => (n === 0 ? 0 : 55 + n * 40);
  return `rgb(${level(Math.floor(cube / 36))}, ${level(Math.floor(cube / 6) % 6)}, ${level(cube % 6)})`;
}

const byte = (value: string | undefined) => {
  const n = Number(value);
  return Number.isInteger(n) && n >= 0 && n <= 255 ? n : undefined;
};

// An extended colour (38 or 48) with its arguments: "5;n" for the 256-colour
// table, "2;r;g;b" for a true colour. Returns the colour and how many
// parameters it took after the 38 or 48.
function extendedColour(args: string[]): [string | undefined, number] {
  if (args[0] === "5") return [tableColour(Number(args[1])), 2];
  if (args[0] === "2") {
    const [r, g, b] = args.slice(1, 4).map(byte);
    return [r !== undefined && g !== undefined && b !== undefined ? `rgb(${r}, ${g}, ${b})` : undefined, 4];
  }
  return [undefined, 1];
}

// Applies one SGR sequence; each group is one parameter, or one parameter with
// its colon-separated sub-parameters (38:2::r:g:b, 38:5:n).
function applySgr(current: TextStyle | undefined, groups: string[][]): TextStyle | undefined {
  let next: TextStyle = { ...current };
  if (groups.length === 0) groups = [["0"]];
  for (let i = 0; i < groups.length; i++) {
    const group = groups[i]!;
    const n = group[0] === "" ? 0 : Number(group[0]);
    if (n === 0) next = {};
    else if (n === 1) next.bold = true;
    else if (n === 22) delete next.bold;
    else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) next.fg = basic(n >= 90 ? n - 82 : n - 30);
    else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) next.bg = basic(n >= 100 ? n - 92 : n - 40);
    else if (n === 39) delete next.fg;
    else if (n === 49) delete next.bg;
    else if (n === 38 || n === 48) {
      let colour: string | undefined;
      if (group.length > 1) {
        // Sub-parameters: a true colour may carry a colour-space id before r:g:b.
        const args = group.slice(1);
        if (args[0] === "2" && args.length >= 5) args.splice(1, args.length - 4);
        colour = extendedColour(args)[0];
      } else {
        const [found, used] = extendedColour(groups.slice(i + 1, i + 5).map((g) => g[0] ?? ""));
        colour = found;
        i += used;
      }
      if (colour) next[n === 38 ? "fg" : "bg"] = colour;
    }
  }
  return next.fg || next.bg || next.bold ? next : undefined;
}
