// Asks a process's top-level window to close as a desktop's window manager
// does: the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. Under Xvfb
// there is no window manager to send it, so the test sends it itself.
import x11 from "x11";

interface XClient {
  QueryTree(window: number, done: (error: unknown, tree: { children: number[] }) => void): void;
  InternAtom(onlyIfExists: boolean, name: string, done: (error: unknown, atom: number) => void): void;
  GetProperty(
    remove: number,
    window: number,
    property: number,
    type: number,
    offset: number,
    length: number,
    done: (error: unknown, property: { data: Buffer }) => void,
  ): void;
  SendEvent(window: number, propagate: boolean, mask: number, event: Buffer): void;
  GetInputFocus(done: (error: unknown, focus: unknown) => void): void;
  close(): void;
  on(event: "error", listener: (error: unknown) => void): void;
}

function promised<T>(call: (done: (error: unknown, value: T) => void) => void): Promise<T> {
  return new Promise((resolve, reject) => call((error, value) => (error ? reject(error) : resolve(value))));
}

function connect(): Promise<{ client: XClient; root: number }> {
  return new Promise((resolve, reject) => {
    x11.createClient((error: unknown, display: { client: XClient; screen: { root: number }[] }) =>
      error ? reject(error) : resolve({ client: display.client, root: display.screen[0]!.root }),
    );
  });
}

/** Sends a close request to every top-level window of the process `pid`; false when it has none. */
export async function requestClose(pid: number): Promise<boolean> {
  const { client, root } = await connect();
  client.on("error", () => undefined);
  try {
    const atom = (name: string) => promised<number>((done) => client.InternAtom(false, name, done));
    const [pidAtom, protocols, deleteWindow] = await Promise.all([
      atom("_NET_WM_PID"),
      atom("WM_PROTOCOLS"),
      atom("WM_DELETE_WINDOW"),
    ]);
    const { children } = await promised<{ children: number[] }>((done) => client.QueryTree(root, done));
    let sent = false;
    for (const window of children) {
      const { data } = await promised<{ data: Buffer }>((done) =>
        client.GetProperty(0, window, pidAtom, 0, 0, 1, done),
      );
      if (data.length < 4 || data.readUInt32LE(0) !== pid) continue;
      // A ClientMessage event: type 33, format 32, the window, WM_PROTOCOLS, then WM_DELETE_WINDOW and the time (now).
      const event = Buffer.alloc(32);
      event.writeUInt8(33, 0);
      event.writeUInt8(32, 1);
      event.writeUInt32LE(window, 4);
      event.writeUInt32LE(protocols, 8);
      event.writeUInt32LE(deleteWindow, 12);
      client.SendEvent(window, false, 0, event);
      sent = true;
    }
    // A round trip, so the requests have reached the server before the connection closes.
    await promised<unknown>((done) => client.GetInputFocus(done));
    return sent;
  } finally {
    client.close();
  }
}
