// The flow builder page: the external builder in a frame, spoken to through
// window messages, and what it saves turned into a flow door whose file lies
// in the project's scripts folder.
import { ArrowLeft, ExternalLink, Play, RotateCw, Save, Settings2 } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { baseName } from "../../doors/formats";
import type { DataDocument, FlowDoor } from "../../doors/model";
import { builderFrameAddress, flowBuilderAddress, storeFlowFile } from "../../doors/scriptFiles";
import { doorStore } from "../../doors/store";
import { invoke, isDesktop, openTarget } from "../../host";
import { activateDoor } from "../../run/activate";
import { navigate } from "../../state/routes";
import { reportError, showToast } from "../../state/toasts";
import { useStore } from "../../state/useStore";
import { BrandMark } from "../common/BrandMark";
import { FlowDoorPanel, type FlowSave } from "./FlowDoorPanel";
import { useBuilderBridge, type BuilderMessage, type PageMessage } from "./useBuilderBridge";

function flowDoor(document: DataDocument, doorId: string | undefined): FlowDoor | undefined {
  const door = doorId === undefined ? undefined : document.doors.find((candidate) => candidate.id === doorId);
  return door?.kind === "flow" ? door : undefined;
}

const text = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);

/** The frame's address and origin, or null for an address the frame cannot load. */
function frameOf(address: string): { address: string; origin: string; host: string } | null {
  try {
    const url = new URL(builderFrameAddress(address));
    return { address: url.href, origin: url.origin, host: url.host };
  } catch {
    return null;
  }
}

export interface FlowBuilderPageProps {
  doorId?: string;
  /** The current project, the Project field's choice when there is no door. */
  projectId?: string | null;
}

export function FlowBuilderPage({ doorId, projectId }: FlowBuilderPageProps) {
  const door = useStore(doorStore, (state) => flowDoor(state.document, doorId));
  const projects = useStore(doorStore, (state) => state.document.projects);
  const builderAddress = door && !door.file && door.url ? door.url : flowBuilderAddress();
  const frame = useMemo(() => frameOf(builderAddress), [builderAddress]);

  const [reloads, setReloads] = useState(0);
  const [pending, setPending] = useState<FlowSave | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [name, setName] = useState(door?.title ?? "");
  const [project, setProject] = useState(() => door?.projectId ?? projectId ?? projects[0]?.id ?? "");
  const [formError, setFormError] = useState<string | null>(null);

  const frameRef = useRef<HTMLIFrameElement>(null);
  // The bridge's sender, for replies from the message handler below.
  const postRef = useRef<(message: PageMessage) => void>(() => {});
  async function received(message: BuilderMessage) {
    try {
      if (message.type === "vexa-flow:ready") {
        if (!isDesktop || !door?.file) return;
        const source = await invoke("read_text_file", { path: door.file });
        if (source === null) showToast(`${door.file} is missing; save from the builder to recreate it.`);
        else postRef.current({ type: "vexa-flow:load", source, name: door.title });
        return;
      }
      // A save without text would leave an empty flow behind (or empty an existing one).
      if (message.source.trim() === "") throw new Error("The builder saved an empty flow; nothing was written.");
      const save: FlowSave = {
        name: text(message.name, "workflow"),
        fileName: text(message.fileName, "workflow.mjs"),
        source: message.source,
      };
      if (door?.file) {
        await invoke("write_text_file", { path: door.file, contents: save.source });
        showToast(`Saved ${baseName(door.file)}`, "info");
      } else if (door) {
        const path = await storeFlowFile(door.projectId, save.fileName, save.source);
        doorStore.updateDoor({ ...door, file: path });
        showToast(`Saved ${baseName(path)}; the card now runs this flow`, "info");
      } else {
        setPending(save);
        setName(save.name);
        setPanelOpen(true);
      }
    } catch (error) {
      reportError(error);
    }
  }

  const { connection, post } = useBuilderBridge(
    frameRef,
    frame?.origin ?? null,
    `${frame?.address}#${reloads}`,
    (message: BuilderMessage) => void received(message),
  );
  useLayoutEffect(() => {
    postRef.current = post;
  });

  const backProject = door?.projectId ?? projectId ?? undefined;
  const runProject = door ? projects.find((candidate) => candidate.id === door.projectId) : undefined;
  const connected = connection === "ready";
  const hostText = frame?.host ?? builderAddress;

  return (
    <div className="flow-page">
      <div className="flow-main">
        <div className="flow-bar">
          <button
            type="button"
            className="icon-btn"
            aria-label="Back to project"
            title="Back to project"
            onClick={() => navigate(backProject ? { name: "project", projectId: backProject } : { name: "project" })}
          >
            <ArrowLeft size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label="Reload builder"
            title="Reload builder"
            onClick={() => setReloads((n) => n + 1)}
          >
            <RotateCw size={16} aria-hidden="true" />
          </button>
          <div className="flow-name">
            <span className="flow-title">{door?.title ?? "New flow"}</span>
            <span className="flow-file">
              {door ? (door.file ?? "builder link (no file yet)") : "save from the builder to make a door"}
            </span>
          </div>
          <span className="flow-connection" data-ready={connected}>
            <span className="flow-dot" aria-hidden="true" />
            {connected ? `connected · ${hostText}` : connection === "connecting" ? "connecting…" : "not connected"}
          </span>
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            onClick={() => openTarget(builderAddress).catch(reportError)}
          >
            <ExternalLink aria-hidden="true" />
            Browser
          </button>
          {door && (
            <button
              type="button"
              className="icon-btn"
              aria-label="Door settings"
              title="Door settings"
              aria-expanded={panelOpen}
              onClick={() => setPanelOpen((open) => !open)}
            >
              <Settings2 size={16} aria-hidden="true" />
            </button>
          )}
          {door?.file && (
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              onClick={() => activateDoor(door, runProject).catch(reportError)}
            >
              <Play aria-hidden="true" />
              Run
            </button>
          )}
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={!connected}
            onClick={() => {
              setFormError(null);
              post({ type: "vexa-flow:request-save" });
            }}
          >
            <Save aria-hidden="true" />
            {door ? "Save flow" : "Save as door"}
          </button>
        </div>
        {frame === null ? (
          <p className="flow-status" role="status">
            The builder address <code>{builderAddress}</code> isn't an http or https URL; point Settings → Flow builder
            at your builder.
          </p>
        ) : (
          connection === "unsupported" && (
            <p className="flow-status" role="status">
              The builder at <code>{frame.host}</code> didn't answer. It needs the VEXA Home bridge (
              <code>src/lib/workflow/bridge</code>); deploy it, or point Settings → Flow builder at your local dev
              server.
            </p>
          )
        )}
        <div className="flow-band">
          <BrandMark suffix="/flow" />
          <span className="flow-web">web content · {hostText}</span>
        </div>
        {frame && (
          <iframe
            ref={frameRef}
            key={`${frame.address}#${reloads}`}
            className="flow-frame dot-grid"
            src={frame.address}
            title="VEXA/flow"
            allow="clipboard-read; clipboard-write"
            // Web content from the network: it may run, but never steer the app's own window.
            sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-modals"
          />
        )}
      </div>
      {panelOpen && (
        <FlowDoorPanel
          door={door}
          pending={pending}
          projects={projects}
          name={name}
          onName={setName}
          project={project}
          onProject={setProject}
          error={formError}
          onError={setFormError}
          onClose={() => setPanelOpen(false)}
        />
      )}
    </div>
  );
}
