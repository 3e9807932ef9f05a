// The project page's offer of the commands its folder's files name; it opens
// the dialog that adds them as doors. Shown once a look at the folder found
// commands or has something to say about a file it skipped.
import { FileSearch } from "lucide-react";
import { countCommands, type Findings } from "../../doors/found/foundCommand";
import { openFoundDialog } from "../../state/overlays";

export const foundText = (n: number) => `Found ${n} command${n === 1 ? "" : "s"}`;

export function FoundCommandsOffer({ projectId, findings }: { projectId: string; findings: Findings | undefined }) {
  if (!findings || (findings.files.length === 0 && findings.notes.length === 0)) return null;
  return (
    <button type="button" className="btn btn-ghost found-offer" onClick={() => openFoundDialog({ projectId })}>
      <FileSearch aria-hidden="true" />
      {foundText(countCommands(findings))}
    </button>
  );
}
