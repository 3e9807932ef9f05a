// The element that scrolls what is inside it (the page area of the app frame,
// the sidebar's list), for views that draw only what is near the part in
// view: undefined until that element is in the document, null outside any.
import { createContext } from "react";

export const ScrollRootContext = createContext<HTMLElement | null | undefined>(null);
