// Whether run logs show each line's arrival time (HH:MM:SS.mmm) before its
// text, in the panel and in what is copied or saved. Off until turned on;
// the choice is kept in local storage.
import { rememberedFlag } from "./rememberedFlag";

export const LOG_TIMES_KEY = "vexa-home:log-times";

const flag = rememberedFlag(LOG_TIMES_KEY, false);
/** The current choice, for reading and subscribing; it changes only through `setLogTimes`. */
export const logTimes = { getState: flag.getState, subscribe: flag.subscribe };
export const setLogTimes = flag.set;
