// Whether long lines of run logs wrap onto the next rows (the default) or run
// on to the right, where the log scrolls sideways; the same for a live log
// and a finished one. The choice is kept in local storage.
import { rememberedFlag } from "./rememberedFlag";

export const LOG_WRAP_KEY = "vexa-home:log-wrap";

const flag = rememberedFlag(LOG_WRAP_KEY, true);
/** The current choice, for reading and subscribing; it changes only through `setLogWrap`. */
export const logWrap = { getState: flag.getState, subscribe: flag.subscribe };
export const setLogWrap = flag.set;
