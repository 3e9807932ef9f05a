// Whether the command line and agents may start doors; in the browser preview neither can reach the app.
import { isDesktop } from "../../host";
import { outsideControl } from "../../state/outsideControl";
import { useStore } from "../../state/useStore";

export function OutsideControlSection() {
  const on = useStore(outsideControl);
  if (!isDesktop) return <p>The command line and agents reach only the desktop app.</p>;
  return (
    <>
      <p>
        <code>vexa-home run &lt;door&gt;</code> in a terminal, and coding agents through <code>vexa-home mcp</code>,
        start doors here as a click on their card would; their runs show in this window. Listing doors and reading their
        logs stays open either way.
      </p>
      <label className="settings-check">
        <input type="checkbox" checked={on} onChange={(event) => outsideControl.set(event.target.checked)} />
        Let the command line and agents start doors
      </label>
    </>
  );
}
