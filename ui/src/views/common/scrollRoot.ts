// The element that scrolls the page area of the app frame, for views that
// draw only what is near the part in view: undefined until the frame is in
// the document, null outside the frame.
import { createContext } from "react";

export const ScrollRootContext = createContext<HTMLElement | null | undefined>(null);
