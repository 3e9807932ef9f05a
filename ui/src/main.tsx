import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./input/index.css";
import { App } from "./views/App";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
