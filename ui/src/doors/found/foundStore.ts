// The commands found in each project folder, kept per folder and worked out
// again when asked (a page showing the folder, the window taking the focus).
// One look at a folder runs at a time; a request meanwhile makes one more
// look follow it. Findings equal to the last ones leave the value alone.
import { createStore } from "../../state/createStore";
import { findCommands } from "./findCommands";
import type { Findings } from "./foundCommand";

export type FoundState = ReadonlyMap<string, Findings>;

export function createFoundStore(find: (folder: string) => Promise<Findings> = findCommands) {
  const state = createStore<FoundState>(new Map());
  const looking = new Map<string, { again: boolean }>();

  async function refresh(folder: string): Promise<void> {
    const running = looking.get(folder);
    if (running) {
      running.again = true;
      return;
    }
    const look = { again: true };
    looking.set(folder, look);
    try {
      while (look.again) {
        look.again = false;
        const findings = await find(folder);
        const previous = state.getState().get(folder);
        if (previous && JSON.stringify(previous) === JSON.stringify(findings)) continue;
        state.setState((current) => new Map(current).set(folder, findings));
      }
    } finally {
      looking.delete(folder);
    }
  }

  return { getState: state.getState, subscribe: state.subscribe, refresh };
}

export type FoundStore = ReturnType<typeof createFoundStore>;

export const foundStore: FoundStore = createFoundStore();
