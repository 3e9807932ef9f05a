// What is known about each folder, kept per folder and read again when asked
// (a page showing the folder, the window taking the focus). One read of a
// folder runs at a time; a request meanwhile makes one more read follow it.
// An answer equal to the last one leaves the value alone; null forgets the folder.
// A sweep reads many folders one after another; a sweep asked for during one
// follows it, over the folders it was given.
import { createStore } from "./createStore";

export type FolderStates<T> = ReadonlyMap<string, T>;

export function createFolderStore<T>(read: (folder: string) => Promise<T | null>) {
  const state = createStore<FolderStates<T>>(new Map());
  const reading = new Map<string, { again: boolean }>();

  async function refresh(folder: string): Promise<void> {
    const running = reading.get(folder);
    if (running) {
      running.again = true;
      return;
    }
    const look = { again: true };
    reading.set(folder, look);
    try {
      while (look.again) {
        look.again = false;
        const answer = await read(folder);
        const previous = state.getState().get(folder);
        if (answer === null) {
          if (previous !== undefined) {
            state.setState((current) => {
              const next = new Map(current);
              next.delete(folder);
              return next;
            });
          }
          continue;
        }
        if (previous !== undefined && JSON.stringify(previous) === JSON.stringify(answer)) continue;
        state.setState((current) => new Map(current).set(folder, answer));
      }
    } finally {
      reading.delete(folder);
    }
  }

  let sweep: { next: readonly string[] | null } | null = null;

  async function refreshAll(folders: readonly string[]): Promise<void> {
    if (sweep) {
      sweep.next = folders;
      return;
    }
    const mine = { next: folders as readonly string[] | null };
    sweep = mine;
    try {
      while (mine.next) {
        const list = mine.next;
        mine.next = null;
        for (const folder of list) await refresh(folder).catch(() => undefined);
      }
    } finally {
      sweep = null;
    }
  }

  return { getState: state.getState, subscribe: state.subscribe, refresh, refreshAll };
}

export type FolderStore<T> = ReturnType<typeof createFolderStore<T>>;
