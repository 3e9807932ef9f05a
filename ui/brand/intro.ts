// The five-page introduction "doors-app-intro.pdf": its text, and its layout
// on 16:9 pages in the app's colours. Helvetica and Courier are the PDF's own
// standard fonts, so every text here keeps to the WinAnsi characters.
import { PDFDocument, StandardFonts, rgb, type PDFFont, type PDFPage, type RGB } from "pdf-lib";

type Block = string | { list: string[] };

interface IntroPage {
  title: string;
  blocks: Block[];
}

export const introPages: IntroPage[] = [
  {
    title: "What VEXA Home is",
    blocks: [
      "VEXA Home is a desktop dashboard for a developer's projects. Each project holds “doors”: cards that open or run something in one click.",
      "Keep projects and doors in the dashboard, run openers, scripts and flows from their cards, the launcher or the keyboard, watch their output live, edit scripts in the application, build flows in the embedded flow builder, and let failed runs retry and webhooks report a run's start, success or failure.",
      "The host, a native process, opens the window, starts and stops child processes and reads and writes your files. The UI is a web document in the host's webview; it also works, reduced, in a plain browser.",
    ],
  },
  {
    title: "Projects and doors",
    blocks: [
      "Every project has doors: project openers (open Cursor, run supabase start, start the dev server, open the app), JS scripts, flows from VEXA/flow, links and notes.",
      {
        list: [
          "Project opener: open an editor app on the project folder, start local services, wait until a service listens on a localhost port, open URLs.",
          "Script: a script run with node.",
          "Flow: a script exported from the flow builder, run with bun or node.",
          "Link: any URL or local path.",
          "Note, task and list.",
        ],
      },
      "Open any door from its card, from the launcher (Ctrl K) or with Ctrl 1–9 for the project's automations.",
    ],
  },
  {
    title: "Runs and the panel",
    blocks: [
      "A click on a door starts a run. The run output panel, the column at the right edge of the project page, shows the selected run's steps with their durations, its live log, up to five other recent runs, and buttons to stop the run and to clear finished runs.",
      {
        list: [
          "A failed attempt is tried again after the door's delay, as many times as the door's retries allow.",
          "Webhooks tell the door's addresses when a run starts, succeeds or fails for good.",
          "Stop ends every process of the run.",
        ],
      },
    ],
  },
  {
    title: "Scripts and flows",
    blocks: [
      "Scripts and shell steps run through your login shell ($SHELL -lc) in the project folder, so PATH matches your terminal. Scripts run as node <file>; new ones are saved in the app's data folder under scripts/<project>/.",
      "Environment: DOOR_PROJECT_DIR, DOOR_PROJECT_ID, DOOR_TITLE, DOOR_FILE. Steps marked “keeps running” stay up until you press Stop or quit the app.",
      "Flow doors keep the .mjs VEXA/flow exports. Clicking the card runs it (with bun if installed, else node; @supabase/supabase-js is installed once on first run); the pencil reopens it in the builder and Save flow writes it back. Supabase keys come from each project's environment (Edit project).",
    ],
  },
  {
    title: "Data and settings",
    blocks: [
      "Projects and doors are saved in one JSON file on this computer. Dev and release builds share it. Edits made to the file outside the app are picked up when the window regains focus.",
      {
        list: [
          "doors.json: doors and projects.",
          "project-env.json: each project's environment variables, never in the data file.",
          "scripts/<project>/: scripts and flows.",
          "settings.json: where the data file lives.",
        ],
      },
      "All of them are in ~/.local/share/dev.vexa.home, doors.json unless you moved it: the settings page moves the data file to another folder and back, and sets the flow builder address.",
    ],
  },
];

const hex = (value: string): RGB =>
  rgb(...([1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16) / 255) as [number, number, number]));
const colour = {
  bg: hex("#101211"),
  line: hex("#2a2d2b"),
  ink: hex("#f5f4f1"),
  inkDim: hex("#a8aba5"),
  brand: hex("#6c8ff5"),
};

const page = { width: 960, height: 540, margin: 64 };
const body = { size: 15, leading: 15 * 1.55, width: 600 };

function wrap(text: string, font: PDFFont, size: number, width: number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(" ")) {
    const next = line ? `${line} ${word}` : word;
    if (line && font.widthOfTextAtSize(next, size) > width) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** Writes lines downward from y; returns the y below them. */
function drawLines(pdfPage: PDFPage, lines: string[], x: number, y: number, font: PDFFont): number {
  for (const line of lines) {
    pdfPage.drawText(line, { x, y, size: body.size, font, color: colour.inkDim });
    y -= body.leading;
  }
  return y;
}

export interface IntroImages {
  /** The application icon as a PNG. */
  icon: Uint8Array;
  /** The word mark on a transparent ground as a PNG. */
  wordmark: Uint8Array;
}

export async function introPdf(images: IntroImages): Promise<Uint8Array> {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  pdf.setTitle("VEXA Home: an introduction");
  pdf.setAuthor("VEXA Home");
  pdf.setSubject("What VEXA Home is, projects and doors, runs and the panel, scripts and flows, data and settings");
  pdf.setCreator("VEXA Home");
  pdf.setProducer("pdf-lib");
  const sans = await pdf.embedFont(StandardFonts.Helvetica);
  const bold = await pdf.embedFont(StandardFonts.HelveticaBold);
  const mono = await pdf.embedFont(StandardFonts.Courier);
  const icon = await pdf.embedPng(images.icon);
  const wordmark = await pdf.embedPng(images.wordmark);

  introPages.forEach(({ title, blocks }, index) => {
    const p = pdf.addPage([page.width, page.height]);
    p.drawRectangle({ x: 0, y: 0, width: page.width, height: page.height, color: colour.bg });
    const top = page.height - page.margin;
    p.drawImage(icon, { x: page.margin, y: top - 24, width: 28, height: 28 });
    p.drawText("VEXA HOME", { x: page.margin + 40, y: top - 14, size: 10, font: mono, color: colour.inkDim });
    const counter = `0${index + 1} / 0${introPages.length}`;
    const counterWidth = mono.widthOfTextAtSize(counter, 10);
    p.drawText(counter, {
      x: page.width - page.margin - counterWidth,
      y: top - 14,
      size: 10,
      font: mono,
      color: colour.inkDim,
    });
    p.drawLine({
      start: { x: page.margin, y: top - 40 },
      end: { x: page.width - page.margin, y: top - 40 },
      thickness: 1,
      color: colour.line,
    });

    let y = top - 100;
    p.drawText(title.toUpperCase(), { x: page.margin, y, size: 40, font: bold, color: colour.ink });
    // The brand comma after the title: 0.17 by 0.44 of an em, leaning by 18 degrees.
    const after = page.margin + bold.widthOfTextAtSize(title.toUpperCase(), 40) + 6;
    p.drawSvgPath("M0 0H6.8L12.5 -17.6H5.7Z", { x: after, y: y - 5.6, color: colour.brand });
    y -= 48;

    for (const block of blocks) {
      if (typeof block === "string") {
        y = drawLines(p, wrap(block, sans, body.size, body.width), page.margin, y, sans) - 10;
        continue;
      }
      for (const item of block.list) {
        p.drawRectangle({ x: page.margin, y: y + 4, width: 6, height: 6, color: colour.brand });
        y = drawLines(p, wrap(item, sans, body.size, body.width - 22), page.margin + 22, y, sans) - 4;
      }
      y -= 6;
    }

    if (index === 0) {
      const width = 260;
      p.drawImage(wordmark, {
        x: page.width - page.margin - width + 24,
        y: page.margin - 20,
        width,
        height: (width * wordmark.height) / wordmark.width,
      });
    }
  });
  return pdf.save();
}
