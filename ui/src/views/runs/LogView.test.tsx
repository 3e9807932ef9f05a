import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogLine } from "../../run/registry";
import { setLogTimes } from "../../state/logTimes";
import { LogView } from "./LogView";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  setLogTimes(false);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

let nextId = 0;
const line = (text: string, kind: LogLine["kind"] = "out"): LogLine => ({ id: nextId++, time: 0, text, kind });
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
const drawnLines = () => [...screen.getByRole("log").querySelectorAll(".log-line")];

// A drawn line as text: styled runs in brackets, e.g. "[fg=1 bold]red[/]".
function describeLine(element: Element): string {
  return [...element.childNodes]
    .map((node) => {
      if (!(node instanceof HTMLElement)) return node.textContent;
      const marks = [
        node.style.color && `fg=${node.style.color.replace(/var\(--ansi-(\d+)\)/, "$1")}`,
        node.style.backgroundColor && `bg=${node.style.backgroundColor.replace(/var\(--ansi-(\d+)\)/, "$1")}`,
        node.classList.contains("log-bold") && "bold",
      ].filter(Boolean);
      return `[${marks.join(" ")}]${node.textContent}[/]`;
    })
    .join("");
}

describe("drawing a line as a terminal would", () => {
  it.each([
    { label: "plain text", text: "hello  world", drawn: "hello  world" },
    { label: "an empty line keeps its height", text: "", drawn: " " },
    { label: "a basic colour, then a reset", text: "\x1b[31mred\x1b[0m plain", drawn: "[fg=1]red[/] plain" },
    { label: "bold and a bright colour together", text: "\x1b[1;92mok\x1b[m", drawn: "[fg=10 bold]ok[/]" },
    { label: "bold off keeps the colour", text: "\x1b[1;34ma\x1b[22mb", drawn: "[fg=4 bold]a[/][fg=4]b[/]" },
    { label: "a background colour", text: "\x1b[41m x \x1b[49m", drawn: "[bg=1] x [/]" },
    { label: "a 256-colour table entry", text: "\x1b[38;5;196mhot", drawn: "[fg=rgb(255, 0, 0)]hot[/]" },
    { label: "a grey of the table", text: "\x1b[38;5;244mgrey", drawn: "[fg=rgb(128, 128, 128)]grey[/]" },
    { label: "a true colour", text: "\x1b[38;2;10;20;30mrgb", drawn: "[fg=rgb(10, 20, 30)]rgb[/]" },
    { label: "a true colour with colons", text: "\x1b[38:2::10:20:30mrgb", drawn: "[fg=rgb(10, 20, 30)]rgb[/]" },
    { label: "a cursor move and a hidden cursor are dropped", text: "a\x1b[3Ab\x1b[?25lc", drawn: "abc" },
    {
      label: "a window title and a hyperlink are dropped",
      text: "\x1b]0;title\x07x\x1b]8;;http://a.b\x1b\\link\x1b]8;;\x1b\\",
      drawn: "xlink",
    },
    { label: "a character set switch is dropped", text: "\x1b(Bq", drawn: "q" },
    { label: "an unfinished sequence at the end is dropped", text: "oops\x1b[31", drawn: "oops" },
    { label: "a bell is dropped, a tab kept", text: "a\x07\tb", drawn: "a\tb" },
    {
      label: "a carriage return overwrites from the start",
      text: "Downloading 10%\rDownloading 100%",
      drawn: "Downloading 100%",
    },
    { label: "shorter text after a carriage return leaves the rest", text: "12345\rab", drawn: "ab345" },
    { label: "a carriage return at the end changes nothing", text: "done\r", drawn: "done" },
    { label: "erase in line after a carriage return", text: "Downloading 100%\r\x1b[KDone", drawn: "Done" },
    { label: "a colour survives the carriage return", text: "\x1b[32m50%\r100%", drawn: "[fg=2]100%[/]" },
    { label: "overwriting part of a coloured run", text: "\x1b[31mred\x1b[0m\rb", drawn: "b[fg=1]ed[/]" },
  ])("$label", ({ text, drawn }) => {
    render(<LogView lines={[line(text)]} />);
    expect(drawnLines().map(describeLine)).toEqual([drawn]);
  });

  it("colours each line by its kind and leaves the stored text as it was", () => {
    const lines = [line("$ node x.mjs", "cmd"), line("\x1b[31mboom", "err"), line("\u2713 exit 0", "ok")];
    render(<LogView lines={lines} />);
    expect(drawnLines().map((el) => el.getAttribute("data-kind"))).toEqual(["cmd", "err", "ok"]);
    expect(lines[1]!.text).toBe("\x1b[31mboom");
  });
});

it("leads each line with its arrival time while times are on, and drops it again when they are turned off", () => {
  const at = new Date(2026, 11, 13, 14, 3, 9, 7).getTime();
  render(
    <LogView
      lines={[
        { ...line("\x1b[31mred"), time: at },
        { ...line(""), time: at + 1 },
      ]}
    />,
  );
  act(() => setLogTimes(true));
  nextFrame();
  expect(drawnLines().map(describeLine)).toEqual(["[]14:03:09.007[/][fg=1]red[/]", "[]14:03:09.008[/] "]);
  act(() => setLogTimes(false));
  nextFrame();
  expect(drawnLines().map(describeLine)).toEqual(["[fg=1]red[/]", " "]);
});

it("shows the empty text while there are no lines", () => {
  const { rerender } = render(<LogView lines={[]} />);
  expect(screen.getByRole("log").textContent).toBe("No output yet.");
  rerender(<LogView lines={[]} emptyText="Run the script to see its output." />);
  expect(screen.getByRole("log").textContent).toBe("Run the script to see its output.");
});

it("draws once per animation frame with the latest lines, keeping the rows it already drew", () => {
  const first = [line("one"), line("two")];
  const { rerender } = render(<LogView lines={first} />);
  const [one, two] = drawnLines();

  // Three changes inside one frame: nothing is drawn until the frame comes.
  const second = [...first, line("three")];
  const third = [...second.slice(1), line("four")];
  rerender(<LogView lines={second} />);
  rerender(<LogView lines={third} />);
  expect(drawnLines().map((el) => el.textContent)).toEqual(["one", "two"]);

  nextFrame();
  const rows = drawnLines();
  expect(rows.map((el) => el.textContent)).toEqual(["two", "three", "four"]);
  expect(rows[0]).toBe(two);
  expect(one!.isConnected).toBe(false);
});

describe("sticking to the bottom", () => {
  // jsdom lays nothing out: the box's sizes are set by hand.
  function layOut(box: HTMLElement, contentHeight: number) {
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 200 });
    Object.defineProperty(box, "scrollHeight", { configurable: true, value: contentHeight });
  }
  const scrollTo = (box: HTMLElement, top: number) => {
    box.scrollTop = top;
    fireEvent.scroll(box);
  };

  it("follows new output until scrolled up more than 24 px, and again once back near the end", () => {
    let lines = [line("a")];
    const { rerender } = render(<LogView lines={lines} />);
    const box = screen.getByRole("log");
    const add = (height: number) => {
      lines = [...lines, line("more")];
      layOut(box, height);
      rerender(<LogView lines={lines} />);
      nextFrame();
    };

    add(1000);
    expect(box.scrollTop).toBe(1000);

    scrollTo(box, 700); // 100 px above the end
    add(1100);
    expect(box.scrollTop).toBe(700);

    scrollTo(box, 880); // 20 px above the end
    add(1200);
    expect(box.scrollTop).toBe(1200);
  });

  it("keeps the flag when the lines of another run are shown", () => {
    const { rerender } = render(<LogView lines={[line("a")]} />);
    const box = screen.getByRole("log");
    layOut(box, 1000);
    scrollTo(box, 100);
    rerender(<LogView lines={[line("other run")]} />);
    nextFrame();
    expect(box.scrollTop).toBe(100);
  });

  it("draws only the end while following it, and every line once scrolled up, in the spacer's place", () => {
    // A line of text is 19 px; a line with "wrapped" in it takes two.
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      if (!this.matches(".log-probe, .log-line")) return new DOMRect();
      return new DOMRect(0, 0, 100, this.textContent!.includes("wrapped") ? 38 : 19);
    });
    const lines = Array.from({ length: 300 }, (_, i) => line(i === 5 ? "line 5 wrapped" : `line ${i}`));
    const { rerender } = render(<LogView lines={lines.slice(0, 20)} />);
    const box = screen.getByRole("log");
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 190 }); // ten lines
    const spacer = () => (box.querySelector(".log-line")!.parentElement!.previousElementSibling as HTMLElement).style;

    rerender(<LogView lines={lines.slice(0, 21)} />);
    nextFrame();
    expect(drawnLines()).toHaveLength(20); // the ten lines that fill the view and ten more
    expect(spacer().height).toBe("19px");

    // Line 5 was drawn two lines tall, the lines after 20 never were.
    rerender(<LogView lines={lines} />);
    nextFrame();
    const rows = drawnLines();
    expect(rows).toHaveLength(20);
    expect(rows.at(-1)!.textContent).toBe("line 299");
    expect(spacer().height).toBe(`${281 * 19}px`);

    // Scrolled up, every line is drawn and the scroll position is left to the scroll.
    layOut(box, 301 * 19);
    scrollTo(box, 1000);
    const scrolls = vi.fn();
    Object.defineProperty(box, "scrollTop", { configurable: true, get: () => 1000, set: scrolls });
    nextFrame();
    expect(drawnLines()).toHaveLength(300);
    expect(drawnLines().at(-20)).toBe(rows[0]);
    expect(spacer().height).toBe("0px");
    expect(scrolls).not.toHaveBeenCalled();
  });

  describe("a scroll up that the person starts", () => {
    // A following view of 300 lines, 19 px each, scrolled to its end.
    function following() {
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        return this.matches(".log-probe, .log-line") ? new DOMRect(0, 0, 100, 19) : new DOMRect();
      });
      let lines = Array.from({ length: 300 }, (_, i) => line(`line ${i}`));
      const { rerender } = render(<LogView lines={lines.slice(0, 1)} />);
      const box = screen.getByRole("log");
      Object.defineProperty(box, "clientHeight", { configurable: true, value: 190 });
      Object.defineProperty(box, "scrollHeight", { configurable: true, value: 300 * 19 });
      rerender(<LogView lines={lines} />);
      nextFrame();
      expect(drawnLines()).toHaveLength(20);
      expect(box.scrollTop).toBe(300 * 19);
      // New output comes while the scroll has not yet gone 24 px from the end.
      const more = () => {
        lines = [...lines, line("more")];
        rerender(<LogView lines={lines} />);
        nextFrame();
      };
      return { box, more };
    }

    it.each([
      { label: "Page Up", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: "PageUp" }) },
      { label: "Home", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: "Home" }) },
      { label: "Up", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: "ArrowUp" }) },
      { label: "Shift+Space", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: " ", shiftKey: true }) },
      { label: "the wheel", act: (box: HTMLElement) => fireEvent.wheel(box, { deltaY: -40 }) },
    ])("stops following at once: $label", ({ act }) => {
      const { box, more } = following();
      act(box);
      box.scrollTop = 300 * 19 - 10; // WebKit's first step
      more();
      expect(box.scrollTop).toBe(300 * 19 - 10);
      expect(drawnLines()).toHaveLength(301);
    });

    it.each([
      { label: "Page Down", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: "PageDown" }) },
      { label: "Control+Home", act: (box: HTMLElement) => fireEvent.keyDown(box, { key: "Home", ctrlKey: true }) },
      { label: "the wheel down", act: (box: HTMLElement) => fireEvent.wheel(box, { deltaY: 40 }) },
    ])("keeps following: $label", ({ act }) => {
      const { box, more } = following();
      act(box);
      more();
      expect(box.scrollTop).toBe(300 * 19);
      expect(drawnLines()).toHaveLength(20);
    });

    it("keeps following after Home in a log that fits its box, which does not scroll", () => {
      const { rerender } = render(<LogView lines={[line("a")]} />);
      const box = screen.getByRole("log");
      fireEvent.keyDown(box, { key: "Home" });
      layOut(box, 1000);
      rerender(<LogView lines={[line("a"), line("b")]} />);
      nextFrame();
      expect(box.scrollTop).toBe(1000);
    });
  });

  it("selects every line with Control+A while following, and draws only the end again once the selection is gone", () => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      return this.matches(".log-probe, .log-line") ? new DOMRect(0, 0, 100, 19) : new DOMRect();
    });
    const lines = Array.from({ length: 300 }, (_, i) => line(`line ${i}`));
    const { rerender } = render(<LogView lines={lines.slice(0, 1)} />);
    const box = screen.getByRole("log");
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 190 });
    rerender(<LogView lines={lines} />);
    nextFrame();
    expect(drawnLines()).toHaveLength(20);

    fireEvent.keyDown(box, { key: "a", ctrlKey: true });
    expect(drawnLines()).toHaveLength(300);
    expect(getSelection()!.toString()).toBe(lines.map((l) => l.text).join(""));

    getSelection()!.removeAllRanges();
    act(() => void document.dispatchEvent(new Event("selectionchange")));
    nextFrame();
    expect(drawnLines()).toHaveLength(20);
  });

  it("draws every line while the view is not laid out", () => {
    const lines = Array.from({ length: 100 }, (_, i) => line(`line ${i}`));
    render(<LogView lines={lines} />);
    expect(drawnLines()).toHaveLength(100);
  });
});
