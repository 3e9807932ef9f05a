import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect, useState } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { ModalFrame } from "./ModalFrame";

afterEach(cleanup);

function Opener({ onWindowKey }: { onWindowKey: (key: string) => void }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onWindowKey(event.key);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, [onWindowKey]);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <ModalFrame label="Edit door" onClose={() => setOpen(false)} width={520}>
          <button>First</button>
          <input aria-label="Title" />
          <button>Last</button>
        </ModalFrame>
      )}
    </>
  );
}

it("takes focus to its first field, keeps Tab inside, and closes on Escape before the window sees it", async () => {
  const user = userEvent.setup();
  const windowKeys = vi.fn();
  render(<Opener onWindowKey={windowKeys} />);
  await user.click(screen.getByRole("button", { name: "Open" }));
  expect(screen.getByRole("dialog", { name: "Edit door" })).toHaveProperty("ariaModal", "true");
  expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Title" }));

  await user.tab();
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Last" }));
  await user.tab();
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "First" }));
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Last" }));

  await user.keyboard("{Escape}");
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(windowKeys).not.toHaveBeenCalledWith("Escape");
  expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open" }));
  window.onkeydown = null;
});

it("closes on a press on the backdrop, not on a press inside the box", async () => {
  const user = userEvent.setup();
  const onClose = vi.fn();
  const { container } = render(
    <ModalFrame label="Project" onClose={onClose} width={480}>
      <p>Body</p>
    </ModalFrame>,
  );
  await user.click(screen.getByText("Body"));
  expect(onClose).not.toHaveBeenCalled();
  await user.click(container.querySelector(".modal-backdrop")!);
  expect(onClose).toHaveBeenCalledOnce();
});
