// The column beside the script editor: how the script runs, what it finds in
// its environment, and the page's keys.
import type { Project } from "../../doors/model";
import { modKeyHint } from "../common/keyHint";

const ENV_NAMES = ["DOOR_PROJECT_DIR", "DOOR_PROJECT_ID", "DOOR_TITLE", "DOOR_FILE", "DOOR_ID"];

function Pairs({ rows }: { rows: ReadonlyArray<readonly [string, string]> }) {
  return (
    <dl className="script-pairs">
      {rows.map(([name, value]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function ScriptContext({ project }: { project: Project | undefined }) {
  return (
    <aside className="script-context" aria-label="Script context">
      <section>
        <h2 className="eyebrow">01 · How it runs</h2>
        <Pairs
          rows={[
            ["command", "node <file>"],
            ["cwd", project?.path ?? "home folder"],
            ["shell", "your login shell"],
            ["trigger", `card click · ${modKeyHint("K")}`],
          ]}
        />
      </section>
      <section>
        <h2 className="eyebrow">02 · Environment</h2>
        <div className="script-chips">
          {ENV_NAMES.map((name) => (
            <span key={name} className="chip">
              {name}
            </span>
          ))}
        </div>
        <p>
          Plus everything your shell profile exports. Use <code>.mjs</code> for top-level <code>await</code>.
        </p>
      </section>
      <section>
        <h2 className="eyebrow">03 · Keys</h2>
        <Pairs
          rows={[
            [modKeyHint("S"), "save"],
            [modKeyHint("↵"), "save & run"],
            ["Esc", "back to project"],
          ]}
        />
      </section>
    </aside>
  );
}
