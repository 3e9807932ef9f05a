import { isDesktop } from "../host";
import { isKnownDoor } from "../doors/model";
import { doorStore } from "../doors/store";
import { useStore } from "../state/useStore";
import { ToastStack } from "./shell/ToastStack";

export function App() {
  const { projects, doors } = useStore(doorStore, (state) => state.document);
  return (
    <>
      <main
        className="app"
        style={{ display: "flex", flexDirection: "column", gap: 12, padding: 32, overflow: "auto", height: "100vh" }}
      >
        <p className="eyebrow">VEXA Home</p>
        <h1 className="display" style={{ fontSize: 48 }}>
          VE
          <span className="vexa-comma" aria-hidden="true" />
          XA
        </h1>
        <p style={{ color: "var(--ink-dim)" }}>
          {isDesktop ? "Desktop app" : "Browser preview: running scripts and opening local files need the desktop app."}
        </p>
        {projects.map((project) => (
          <section
            key={project.id}
            data-project={project.id}
            style={{ display: "flex", flexDirection: "column", gap: 8 }}
          >
            <h2 className="label">{project.title}</h2>
            <ul style={{ display: "flex", flexWrap: "wrap", gap: 8, listStyle: "none" }}>
              {doors
                .filter((door) => door.projectId === project.id && isKnownDoor(door))
                .map((door) => (
                  <li key={door.id} className="chip" data-door={door.id}>
                    {door.title}
                  </li>
                ))}
            </ul>
          </section>
        ))}
      </main>
      <ToastStack />
    </>
  );
}
