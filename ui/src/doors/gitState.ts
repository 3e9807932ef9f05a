// Each project folder's git state as the host last read it: the branch (or
// the short commit when detached) and how many files have changes. Read
// again when asked, one read of a folder at a time (see createFolderStore).
// A folder outside a git work tree, a machine without git and a failed read
// all leave the folder without an entry, quietly.
import { invoke, type GitState } from "../host";
import { createFolderStore } from "../state/folderStore";

export function readGitState(folder: string): Promise<GitState | null> {
  return invoke("git_state", { path: folder }).catch(() => null);
}

export const gitStates = createFolderStore<GitState>(readGitState);

/** The text of a count of changed files: "2 changed"; none when nothing changed or the count is unknown. */
export function changedText(state: GitState | undefined): string | undefined {
  return state?.changed ? `${state.changed} changed` : undefined;
}
