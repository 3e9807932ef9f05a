// The pencil in a card's top right corner; shown while the pointer is over the card or it has focus.
import { Pencil } from "lucide-react";
import type { Door } from "../../doors/model";
import { editDoor } from "./actions";
import { titleText } from "./cardText";

export function EditDoorButton({ door }: { door: Door }) {
  const label = `Edit ${titleText(door)}`;
  return (
    <button
      type="button"
      className="icon-btn door-edit"
      aria-label={label}
      title={label}
      onClick={() => editDoor(door)}
    >
      <Pencil size={14} aria-hidden="true" />
    </button>
  );
}
