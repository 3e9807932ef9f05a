// The dialog that offers the commands a project folder's files name as doors:
// grouped by file, each with a check box, its name and the command it runs.
// Commands the project's openers already run are shown as added; the chosen
// others become project openers of one shell step each, added in one change.
import { X } from "lucide-react";
import { useMemo, useState, type FormEvent } from "react";
import { commandsInDoors, countCommands, foundDoor, type FoundCommand } from "../../doors/found/foundCommand";
import { foundStore } from "../../doors/found/foundStore";
import { doorStore } from "../../doors/store";
import { closeOverlays, type FoundDialogArgs } from "../../state/overlays";
import { useStore } from "../../state/useStore";
import { ModalFrame } from "../common/ModalFrame";
import { titleText } from "../project/cardText";
import { foundText } from "../project/FoundCommandsOffer";

// Names and commands are shown on one line, cut; very long ones are cut here
// first so that the page never lays out kilobytes of a single line.
const SHOWN_CHARS = 200;
const shown = (text: string) => (text.length > SHOWN_CHARS ? `${text.slice(0, SHOWN_CHARS)}…` : text);

// Each entry is ticked on its own, even where two files name the same command.
const entryKey = (file: string, index: number) => `${file}\u0000${index}`;

function stepNote(command: FoundCommand): string {
  if (!command.background) return "";
  return command.waitPort === undefined ? "keeps running" : `keeps running · localhost:${command.waitPort}`;
}

export function FoundCommandsDialog({ projectId }: FoundDialogArgs) {
  const project = useStore(doorStore, (state) => state.document.projects.find((p) => p.id === projectId));
  const folder = typeof project?.path === "string" ? project.path : "";
  const findings = useStore(foundStore, (found) => (folder ? found.get(folder) : undefined));
  const doors = useStore(doorStore, (state) => state.document.doors);
  const added = useMemo(() => commandsInDoors(doors, projectId), [doors, projectId]);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const title = project ? titleText(project) : "Project";

  // The chosen entries not yet doors, in the dialog's order.
  const adding = useMemo(
    () =>
      (findings?.files ?? []).flatMap((file) =>
        file.commands.filter(
          (command, index) => chosen.has(entryKey(file.file, index)) && !added.has(command.cmd.trim()),
        ),
      ),
    [findings, chosen, added],
  );

  function toggle(key: string, on: boolean) {
    setChosen((current) => {
      const next = new Set(current);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (adding.length === 0) return;
    doorStore.addDoors(adding.map((command) => foundDoor(command, projectId)));
    closeOverlays();
  }

  const n = adding.length;
  return (
    <ModalFrame label={`Commands found in ${title}`} onClose={closeOverlays} width={680}>
      <form className="dialog found-dialog" onSubmit={submit}>
        <div className="dialog-head">
          <div className="dialog-head-text">
            <p className="eyebrow found-dialog-folder" title={folder}>
              {title} · {folder}
            </p>
            <h2 className="display dialog-title">{findings ? foundText(countCommands(findings)) : "Looking…"}</h2>
          </div>
          <button type="button" className="icon-btn" aria-label="Close" onClick={closeOverlays}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="found-dialog-body">
          {findings?.files.map((file) => (
            <fieldset key={file.file} className="found-file">
              <legend className="eyebrow">{file.file}</legend>
              {file.commands.map((command, index) => {
                const key = entryKey(file.file, index);
                const isAdded = added.has(command.cmd.trim());
                return (
                  <label key={index} className="found-row" data-added={isAdded || undefined}>
                    <input
                      type="checkbox"
                      checked={isAdded || chosen.has(key)}
                      disabled={isAdded}
                      onChange={(event) => toggle(key, event.target.checked)}
                    />
                    <span className="found-name" title={command.name}>
                      {shown(command.name)}
                    </span>
                    <code className="found-cmd" title={command.cmd}>
                      {shown(command.cmd)}
                    </code>
                    <span className="found-state">{isAdded ? "added" : stepNote(command)}</span>
                  </label>
                );
              })}
            </fieldset>
          ))}
          {findings?.notes.map((note, index) => (
            <p key={index} className="dialog-hint found-note">
              {note}
            </p>
          ))}
        </div>
        <footer className="dialog-foot">
          <span className="dialog-foot-space" />
          <button type="button" className="btn btn-ghost" onClick={closeOverlays}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={n === 0}>
            {`Add ${n} door${n === 1 ? "" : "s"}`}
          </button>
        </footer>
      </form>
    </ModalFrame>
  );
}
