// A note: its title and a text area whose every change goes to the store at once.
import type { NoteDoor } from "../../doors/model";
import { doorStore } from "../../doors/store";
import { EditDoorButton } from "./EditDoorButton";
import { titleText } from "./cardText";

export function NoteCard({ door }: { door: NoteDoor }) {
  const title = titleText(door);
  return (
    <div className="door note-card" data-door-id={door.id}>
      <span className="note-title">{title}</span>
      <textarea
        className="note-text"
        aria-label={title}
        rows={4}
        placeholder="Write something…"
        value={typeof door.text === "string" ? door.text : ""}
        onChange={(event) => {
          // The door as stored now, so that a change made elsewhere meanwhile is kept.
          const stored = doorStore.getDocument().doors.find((d) => d.id === door.id) ?? door;
          doorStore.updateDoor({ ...stored, text: event.target.value } as NoteDoor);
        }}
      />
      <EditDoorButton door={door} />
    </div>
  );
}
