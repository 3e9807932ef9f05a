import { isDesktop } from "../host";
import { ToastStack } from "./ToastStack";

export function App() {
  return (
    <>
      <main className="app" style={{ display: "flex", flexDirection: "column", gap: 12, padding: 32 }}>
        <p className="eyebrow">VEXA Home</p>
        <h1 className="display" style={{ fontSize: 48 }}>
          VE<span className="vexa-comma" aria-hidden="true" />XA
        </h1>
        <p style={{ color: "var(--ink-dim)" }}>
          {isDesktop ? "Desktop app" : "Browser preview: running scripts and opening local files need the desktop app."}
        </p>
      </main>
      <ToastStack />
    </>
  );
}
