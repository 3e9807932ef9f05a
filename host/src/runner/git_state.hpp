// A project folder's git state: the branch (or the commit when detached),
// read from the repository's HEAD file without running anything, and how
// many files have changes, counted from `git status --porcelain=v1 -z` run
// as a child process with a time limit. Blocking: call it on a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::runner {

struct GitHead {
  std::string name;  // the branch ("feature/login"), or the short commit when detached
  bool detached = false;
  bool operator==(const GitHead&) const = default;
};

struct GitState {
  GitHead head;
  std::optional<std::size_t> changed;  // none when git status ran out of time
};

// The repository folder of the work tree holding `folder` (after "~/"
// expansion), looked for in the folder and then in each parent: a `.git`
// folder, or a `.git` file ("gitdir: <path>", as worktrees and submodules
// have) naming it, relative to the file's folder or absolute. None outside a
// work tree.
std::optional<std::string> find_git_dir(const std::string& folder);

// HEAD's text: "ref: refs/heads/<branch>" names a branch (another ref is
// named as written); a bare object id is a detached HEAD, named by its first
// seven digits. None for anything else.
std::optional<GitHead> parse_head(std::string_view text);

// The number of entries in `git status --porcelain=v1 -z` output: one per
// changed, added, deleted, untracked or unmerged path; a rename or copy is
// one entry, whose source path follows it as a field of its own.
std::size_t count_porcelain(std::string_view output);

inline constexpr std::chrono::milliseconds kGitStatusLimit{10'000};

// The folder's branch and change count. None when the folder is not in a git
// work tree, its HEAD cannot be read, or git cannot run there (not
// installed, or it refuses the folder); git's own messages are dropped. A
// status that takes longer than `limit` is killed and leaves `changed` empty.
std::optional<GitState> git_state(const std::string& folder,
                                  std::chrono::milliseconds limit = kGitStatusLimit);

}  // namespace vexa::runner
