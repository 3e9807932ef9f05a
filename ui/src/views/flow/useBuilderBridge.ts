// The page's side of the flow builder's message protocol: the connection
// state with its time-out, the checks every incoming message passes (the
// builder's origin and the frame's own window), and posting to the frame.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

export const CONNECT_TIMEOUT_MS = 10_000;

export type Connection = "connecting" | "ready" | "unsupported";

/** What the builder sends: "vexa-flow:ready", or "vexa-flow:save" with the flow's runnable text. */
export type BuilderMessage =
  { type: "vexa-flow:ready" } | { type: "vexa-flow:save"; source: string; name?: unknown; fileName?: unknown };

/** A message the page sends to the builder. */
export type PageMessage = { type: "vexa-flow:load"; source: string; name: string } | { type: "vexa-flow:request-save" };

function builderMessage(data: unknown): BuilderMessage | null {
  if (typeof data !== "object" || data === null) return null;
  const message = data as { type?: unknown; source?: unknown };
  if (message.type === "vexa-flow:ready") return { type: "vexa-flow:ready" };
  if (message.type === "vexa-flow:save" && typeof message.source === "string") return message as BuilderMessage;
  return null;
}

/**
 * Connects to the builder in `frame`, served from `origin`, again whenever the
 * origin or `generation` changes. `onMessage` sees only messages from that
 * frame's window and origin; it may change between renders.
 */
export function useBuilderBridge(
  frame: RefObject<HTMLIFrameElement | null>,
  origin: string | null,
  generation: string,
  onMessage: (message: BuilderMessage) => void,
) {
  // Each frame address (and each reload) is a new handshake that starts out connecting.
  const handshake = `${origin}\n${generation}`;
  const [status, setStatus] = useState<{ handshake: string; connection: Connection }>({
    handshake,
    connection: "connecting",
  });
  // An address the frame cannot load never connects.
  const connection =
    origin === null ? "unsupported" : status.handshake === handshake ? status.connection : "connecting";
  const handler = useRef(onMessage);
  useLayoutEffect(() => {
    handler.current = onMessage;
  });

  useEffect(() => {
    if (origin === null) return;
    const timer = setTimeout(
      () =>
        setStatus((now) =>
          now.handshake === handshake && now.connection === "ready" ? now : { handshake, connection: "unsupported" },
        ),
      CONNECT_TIMEOUT_MS,
    );
    const onWindowMessage = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (event.origin !== origin || !own || event.source !== own) return;
      const message = builderMessage(event.data);
      if (!message) return;
      // A late answer still connects.
      if (message.type === "vexa-flow:ready") setStatus({ handshake, connection: "ready" });
      handler.current(message);
    };
    window.addEventListener("message", onWindowMessage);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("message", onWindowMessage);
    };
  }, [frame, origin, handshake]);

  // Only to the builder's origin: a page of another origin that the frame may have navigated to gets nothing.
  const post = useCallback(
    (message: PageMessage) => {
      if (origin !== null) frame.current?.contentWindow?.postMessage(message, origin);
    },
    [frame, origin],
  );

  return { connection, post };
}
