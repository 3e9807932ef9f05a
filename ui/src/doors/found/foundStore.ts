// The commands found in each project folder, kept per folder and worked out
// again when asked (see createFolderStore).
import { createFolderStore, type FolderStates } from "../../state/folderStore";
import { findCommands } from "./findCommands";
import type { Findings } from "./foundCommand";

export type FoundState = FolderStates<Findings>;

export function createFoundStore(find: (folder: string) => Promise<Findings> = findCommands) {
  return createFolderStore<Findings>(find);
}

export type FoundStore = ReturnType<typeof createFoundStore>;

export const foundStore: FoundStore = createFoundStore();
