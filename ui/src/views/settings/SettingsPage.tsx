// The settings page: how doors work, where the data file lives, and which
// address the flow builder is loaded from, how much run history is kept, and
// whether the command line and agents may start doors.
import type { ReactNode } from "react";
import { modKeyHint } from "../common/keyHint";
import { DataFileSection } from "./DataFileSection";
import { FlowBuilderSection } from "./FlowBuilderSection";
import { NotificationsSection } from "./NotificationsSection";
import { OutsideControlSection } from "./OutsideControlSection";
import { RunHistorySection } from "./RunHistorySection";

function Section({ number, title, children }: { number: string; title: string; children: ReactNode }) {
  const id = `settings-${number}`;
  return (
    <section className="settings-section" aria-labelledby={id}>
      <h2 id={id} className="eyebrow">
        {number} · {title}
      </h2>
      <div className="settings-body">{children}</div>
    </section>
  );
}

export function SettingsPage() {
  return (
    <div className="settings-page">
      <header>
        <p className="eyebrow">VEXA Home</p>
        <h1 className="display settings-title">How doors work</h1>
      </header>
      <Section number="01" title="Doors">
        <p>
          Every project has doors: <b>project openers</b> (open Cursor, run <code>supabase start</code>, start the dev
          server, open the app), <b>JS scripts</b>, <b>flows</b> from VEXA/flow, <b>links</b> and <b>notes</b>.
        </p>
      </Section>
      <Section number="02" title="Where your data lives">
        <DataFileSection />
      </Section>
      <Section number="03" title="Scripts & shell steps">
        <p>
          They run through your login shell (<code>$SHELL -lc</code>) in the project folder, so PATH matches your
          terminal. Scripts run as <code>node &lt;file&gt;</code>; new ones are saved in the app's data folder under{" "}
          <code>scripts/&lt;project&gt;/</code>.
        </p>
        <p>
          Environment: <code>DOOR_PROJECT_DIR</code>, <code>DOOR_PROJECT_ID</code>, <code>DOOR_TITLE</code>,{" "}
          <code>DOOR_FILE</code>. Steps marked “keeps running” stay up until you press Stop or quit the app.
        </p>
      </Section>
      <Section number="04" title="Flows">
        <FlowBuilderSection />
      </Section>
      <Section number="05" title="Keyboard">
        <p>
          <code>{modKeyHint("K")}</code> open any door · <code>{modKeyHint("N")}</code> new door ·{" "}
          <code>{modKeyHint("1–9")}</code> run the project's automations · <code>Esc</code> close or go back.
        </p>
      </Section>
      <Section number="06" title="In code">
        <p>
          Colour and type tokens live in <code>src/input</code>. First-run projects are in <code>src/doors/seeds</code>,
          apps for “open in app” in <code>src/apps</code>, script templates in <code>src/doors/templates</code>.
        </p>
      </Section>
      <Section number="07" title="Notifications">
        <NotificationsSection />
      </Section>
      <Section number="08" title="Run history">
        <RunHistorySection />
      </Section>
      <Section number="09" title="Command line and agents">
        <OutsideControlSection />
      </Section>
    </div>
  );
}
