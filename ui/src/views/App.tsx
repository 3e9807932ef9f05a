import { isDesktop } from "../host";

export function App() {
  return (
    <main className="app">
      <h1>VEXA Home</h1>
      <p>{isDesktop ? "Desktop app" : "Browser preview: running scripts and opening local files need the desktop app."}</p>
    </main>
  );
}
