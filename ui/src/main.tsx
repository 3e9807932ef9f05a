import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./input/index.css";
import { envStore } from "./doors/env";
import { doorStore } from "./doors/store";
import { App } from "./views/App";

// The door store took its starting document when its module loaded; the data
// file and the project environments load side by side, and the app is drawn
// once both have settled, whether they succeeded or not.
async function boot(root: HTMLElement) {
  await Promise.allSettled([doorStore.loadDataFile(), envStore.loadProjectEnv()]);
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

const root = document.getElementById("root");
if (root) void boot(root);
