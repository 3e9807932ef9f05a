// Asks a top-level window to close as a desktop's window manager does: the
// WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. Under Xvfb there is
// no window manager to send it, so the test sends it itself.
import x11 from "x11";

interface XClient {
  InternAtom(onlyIfExists: boolean, name: string, done: (error: unknown, atom: number) => void): void;
  SendEvent(window: number, propagate: boolean, mask: number, event: Buffer): void;
  GetInputFocus(done: (error: unknown, focus: unknown) => void): void;
  close(done: () => void): void;
  on(event: "error", listener: (error: unknown) => void): void;
}

export interface CloseRequests {
  /** Sends a close request to the X window with this id. */
  send(window: number): Promise<void>;
  close(): Promise<void>;
}

// A connection made while the server resets (its last client of an earlier
// test just left) is closed during setup: try again once the reset is over.
async function connect(): Promise<XClient> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await new Promise<XClient>((resolve, reject) => {
        x11.createClient((error: unknown, display: { client: XClient }) =>
          error ? reject(error) : resolve(display.client),
        );
      });
    } catch (error) {
      if (attempt === 20) throw error;
      await new Promise((pause) => setTimeout(pause, 100));
    }
  }
}

function promised<T>(call: (done: (error: unknown, value: T) => void) => void): Promise<T> {
  return new Promise((resolve, reject) => call((error, value) => (error ? reject(error) : resolve(value))));
}

/**
 * A connection to the display that sends close requests. While it is open the
 * display has a client: an X server that loses its last client resets, and a
 * window that starts during the reset cannot open the display.
 */
export async function closeRequests(): Promise<CloseRequests> {
  const client = await connect();
  client.on("error", () => undefined);
  const atom = (name: string) => promised<number>((done) => client.InternAtom(false, name, done));
  const protocols = await atom("WM_PROTOCOLS");
  const deleteWindow = await atom("WM_DELETE_WINDOW");
  return {
    async send(window) {
      // A ClientMessage event: type 33, format 32, the window, WM_PROTOCOLS, then WM_DELETE_WINDOW and the time (now).
      const event = Buffer.alloc(32);
      event.writeUInt8(33, 0);
      event.writeUInt8(32, 1);
      event.writeUInt32LE(window, 4);
      event.writeUInt32LE(protocols, 8);
      event.writeUInt32LE(deleteWindow, 12);
      client.SendEvent(window, false, 0, event);
      // A round trip: the message has reached the server.
      await promised<unknown>((done) => client.GetInputFocus(done));
    },
    close: () => new Promise((done) => client.close(done)),
  };
}
