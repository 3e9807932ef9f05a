// A folder's git state against real repositories made with git: the branch
// read from HEAD (branch, detached, a worktree's and a submodule's .git
// file) and the changes counted from git's porcelain output.
#include "runner/git_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support.hpp"

namespace vexa::runner {

// Declared in the library's namespace so that googletest finds it by argument lookup and prints
// heads in failure messages.
void PrintTo(const GitHead& head, std::ostream* os) {
  *os << "{" << head.name << (head.detached ? ", detached}" : "}");
}

namespace {

using namespace std::chrono_literals;
using vexa::testing::ScopedEnv;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

struct HeadCase {
  const char* label;
  const char* text;
  // No value means the text is not recognized as a HEAD.
  std::optional<GitHead> head;
};

// Prints only the label, so a failing case is named rather than dumped.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.label; }

class ParseHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ParseHead, NamesTheBranchOrTheShortCommit) {
  EXPECT_EQ(parse_head(GetParam().text), GetParam().head);
}

// A "ref: refs/heads/" prefix is dropped, a trailing \r\n is removed, and any other ref is kept
// whole. A full lowercase hex id is cut to seven characters. An empty ref, a short id, an
// uppercase id and empty text give no value. The name generator uses the label, so labels must be
// valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHead,
    ::testing::Values(
        HeadCase{"branch", "ref: refs/heads/feature/login\n", GitHead{"feature/login", false}},
        HeadCase{"crlf", "ref: refs/heads/main\r\n", GitHead{"main", false}},
        HeadCase{"other_ref", "ref: refs/remotes/origin/main\n",
                 GitHead{"refs/remotes/origin/main", false}},
        HeadCase{"detached", "4b825dc642cb6eb9a060e54bf8d69288fbee4904\n",
                 GitHead{"4b825dc", true}},
        HeadCase{"detached_sha256",
                 "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321\n",
                 GitHead{"6ef19b4", true}},
        HeadCase{"empty_ref", "ref: \n", std::nullopt},
        HeadCase{"short_hex", "4b825dc\n", std::nullopt},
        HeadCase{"upper_hex", "4B825DC642CB6EB9A060E54BF8D69288FBEE4904\n", std::nullopt},
        HeadCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

struct PorcelainCase {
  const char* label;
  // A string_view keeps the embedded NULs; a plain C string would end at the first one.
  std::string_view output;
  std::size_t changed;
};

void PrintTo(const PorcelainCase& c, std::ostream* os) { *os << c.label; }

class CountPorcelain : public ::testing::TestWithParam<PorcelainCase> {};

TEST_P(CountPorcelain, CountsOneEntryPerPath) {
  EXPECT_EQ(count_porcelain(GetParam().output), GetParam().changed);
}

using std::string_view_literals::operator""sv;
// In "R  new.ts\0old.ts\0 M x.ts\0", the rename consumes old.ts as its source, so the count is 2.
// In the copy case, "RR source" is taken as a source, not as a status, giving 2. In " M a\0 M b",
// the last field has no closing NUL and is not counted, giving 1. A newline inside a path does not
// split it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountPorcelain,
    ::testing::Values(PorcelainCase{"clean", ""sv, 0},
                      PorcelainCase{"modified_added_deleted_untracked",
                                    " M src/a.ts\0A  new.ts\0 D gone.ts\0?? notes/\0"sv, 4},
                      PorcelainCase{"staged_and_unstaged_one_path", "MM both.ts\0"sv, 1},
                      PorcelainCase{"unmerged", "UU conflict.ts\0"sv, 1},
                      // A rename's or copy's source path follows it and is not an entry,
                      // even when the path itself looks like a status code.
                      PorcelainCase{"renamed", "R  new.ts\0old.ts\0 M x.ts\0"sv, 2},
                      PorcelainCase{"renamed_in_tree", " R new.ts\0old.ts\0"sv, 1},
                      PorcelainCase{"copied_source_like_code", "C  copy\0RR source\0?? z\0"sv, 2},
                      PorcelainCase{"path_with_newline", "?? a\nb\0"sv, 1},
                      PorcelainCase{"unended_field", " M a\0 M b"sv, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Runs git in `folder` as a person would; the test fails on any failure.
void git(const fs::path& folder, const std::string& args) {
  // Identity and default branch are passed on each command so the result does not depend on the
  // user's git config. The folder is single-quoted because the repository path contains a space.
  const std::string command = "git -C '" + folder.string() +
                              "' -c user.name=Tester -c user.email=tester@example.com "
                              "-c init.defaultBranch=main " +
                              args + " >/dev/null 2>&1";
  // An ASSERT in this void helper returns only from the helper, so SetUp continues after a failed
  // command.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string git_output(const fs::path& folder, const std::string& args) {
  TempDir out;
  const std::string command = "git -C '" + folder.string() + "' " + args + " >'" + out / "o" + "'";
  // EXPECT rather than ASSERT, because googletest's ASSERT macros only work in functions returning
  // void.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto text = slurp(out / "o");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A repository with one commit on "feature/login", one tracked file changed
// and one new file: "2 changed".
class GitState : public ::testing::Test {
 protected:
  // The branch is made after the first commit, so HEAD names a branch with a commit. Then one
  // tracked file changes and one file is new, giving 2 changes.
  void SetUp() override {
    fs::create_directories(repo / "src");
    git(repo, "init -q");
    spit(repo / "src/a.ts", "a\n");
    spit(repo / "README.md", "r\n");
    git(repo, "add -A");
    git(repo, "commit -q -m first");
    git(repo, "checkout -q -b feature/login");
    spit(repo / "src/a.ts", "changed\n");
    spit(repo / "new.ts", "n\n");
  }

  // Declared before `repo`, whose initializer uses it.
  TempDir scratch;
  fs::path repo = scratch.path() / "my project";
};

TEST_F(GitState, ReadsTheBranchAndCountsTheChanges) {
  // The repository root, a subfolder and a path with a trailing slash all find the same
  // repository.
  for (const auto& folder : {repo, repo / "src", fs::path(repo.string() + "/")}) {
    const auto state = git_state(folder.string());
    ASSERT_TRUE(state) << folder;
    EXPECT_EQ(state->head, (GitHead{"feature/login", false})) << folder;
    EXPECT_EQ(state->changed, 2u) << folder;
  }
}

TEST_F(GitState, TheFolderCannotNameAMonitorProgramForTheCountToRun) {
  const fs::path marker = scratch.path() / "ran";
  spit(scratch.path() / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(scratch.path() / "monitor.sh", fs::perms::owner_all);
  // The repository's own config names a script that creates a marker. The count must still come
  // out as 2 while the marker never appears, so the script is not run.
  git(repo, "config core.fsmonitor '" + (scratch.path() / "monitor.sh").string() + "'");
  const auto state = git_state(repo.string());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->changed, 2u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GitState, ADetachedHeadIsNamedByItsShortCommit) {
  // Detaching keeps the same commit and leaves the working changes in place.
  git(repo, "checkout -q --detach");
  const auto state = git_state(repo.string());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->head, (GitHead{git_output(repo, "rev-parse --short=7 HEAD"), true}));
  EXPECT_EQ(state->changed, 2u);
}

TEST_F(GitState, AWorktreeReadsItsOwnHeadThroughItsGitFile) {
  const auto tree = scratch.path() / "other tree";
  git(repo, "worktree add -q -b hotfix '" + tree.string() + "'");
  // A worktree has a .git file rather than a folder, and it points at its own HEAD.
  ASSERT_TRUE(fs::is_regular_file(tree / ".git"));
  spit(tree / "README.md", "edited\n");
  const auto state = git_state(tree.string());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->head, (GitHead{"hotfix", false}));
  // Only the edited README counts, since new.ts and src/a.ts belong to the other tree.
  EXPECT_EQ(state->changed, 1u);
}

TEST_F(GitState, ASubmoduleFileNamesItsRepositoryRelativeToItself) {
  // The layout git gives a submodule: its repository under the parent's
  // .git/modules, named by a relative path in the submodule's .git file.
  const auto sub = repo / "libs/sub";
  fs::create_directories(repo / ".git/modules");
  git(repo, "init -q --separate-git-dir '" + (repo / ".git/modules/sub").string() + "' '" +
                sub.string() + "'");
  // The init wrote its own .git file; this replaces it with a relative gitdir, which must be
  // resolved against the submodule folder.
  spit(sub / ".git", "gitdir: ../../.git/modules/sub\n");
  git(sub, "checkout -q -b vendor");
  spit(sub / "x.c", "x\n");
  // The relative path is joined to the folder as it stands, without being normalized.
  EXPECT_EQ(find_git_dir(sub.string()), (sub / "../../.git/modules/sub").string());
  const auto state = git_state(sub.string());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->head, (GitHead{"vendor", false}));
  // Only the untracked x.c counts as a change.
  EXPECT_EQ(state->changed, 1u);
}

TEST(GitStateOutside, NothingForAFolderOutsideAWorkTreeOrAMissingOne) {
  TempDir plain;
  EXPECT_EQ(find_git_dir(plain.str()), std::nullopt);
  EXPECT_FALSE(git_state(plain.str()));
  // A missing folder and a relative path give no state either.
  EXPECT_FALSE(git_state(plain / "missing"));
  EXPECT_FALSE(git_state("relative/folder"));
}

TEST_F(GitState, NothingWhenGitCannotRun) {
  TempDir emptyBin;
  ScopedEnv path("PATH", emptyBin.str());
  // When git cannot be found, there is no state at all, not even the branch that could be read
  // from HEAD; compare the timeout case below, which keeps the branch.
  EXPECT_FALSE(git_state(repo.string()));
}

TEST_F(GitState, AStatusPastItsLimitIsKilledAndLeavesTheBranchWithoutACount) {
  TempDir bin;
  // The script records its pid and then execs sleep, so the recorded pid is the sleeping process.
  spit(bin / "git", "#!/bin/sh\necho $$ >\"" + bin / "pid" + "\"\nexec sleep 60\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  // /usr/bin and /bin stay on PATH so the script can find sh and sleep.
  ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
  const auto started = std::chrono::steady_clock::now();
  const auto state = git_state(repo.string(), 300ms);
  // Well under the script's 60 seconds, so the 300 ms limit was enforced.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->head, (GitHead{"feature/login", false}));
  EXPECT_EQ(state->changed, std::nullopt);
  const pid_t pid = std::stoi(slurp(bin / "pid"));
  // kill with signal 0 only tests whether the process exists, and it fails once the process is
  // gone.
  EXPECT_NE(::kill(pid, 0), 0) << "the stand-in git still runs";
}

}  // namespace
}  // namespace vexa::runner
