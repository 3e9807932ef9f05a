// Which address the flow builder is loaded from: any absolute URL, or the default.
import { useState } from "react";
import { DEFAULT_FLOW_BUILDER_ADDRESS, flowBuilderAddress, setFlowBuilderAddress } from "../../doors/scriptFiles";
import { showToast } from "../../state/toasts";

/** The normalised text of an absolute URL (a bare origin gains its "/"), or null when the text is none. */
function parseAddress(text: string): string | null {
  try {
    return new URL(text.trim()).href;
  } catch {
    return null;
  }
}

export function FlowBuilderSection() {
  const [text, setText] = useState(flowBuilderAddress);

  function save() {
    const address = parseAddress(text);
    if (address === null) {
      showToast("That isn't a URL.");
      return;
    }
    setFlowBuilderAddress(address);
    setText(flowBuilderAddress());
    showToast(`Flow builder: ${address}`, "info");
  }

  return (
    <>
      <p>
        Flow doors keep the <code>.mjs</code> VEXA/flow exports. Clicking the card runs it (with <code>bun</code> if
        installed, else <code>node</code>; <code>@supabase/supabase-js</code> is installed once on first run); the
        pencil reopens it in the builder and Save flow writes it back. Supabase keys come from each project's
        environment (Edit project).
      </p>
      <form
        className="settings-row"
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <input
          className="field field-mono"
          aria-label="Flow builder address"
          spellCheck={false}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit" className="btn btn-ghost">
          Save
        </button>
        <button
          type="button"
          className="btn btn-ghost"
          onClick={() => {
            setFlowBuilderAddress(null);
            setText(DEFAULT_FLOW_BUILDER_ADDRESS);
          }}
        >
          Default
        </button>
      </form>
      <p className="settings-small">
        Use your local dev server (e.g. http://localhost:3000) to try builder changes before deploying them.
      </p>
    </>
  );
}
