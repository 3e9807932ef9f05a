// The process runner against real login shells, real pipes and real process
// groups. The shell is /bin/sh (SHELL is set per test) with HOME in a fresh
// temporary folder, so no user profile takes part.
#include "runner/procs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <thread>

#include "support.hpp"

namespace vexa::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vexa::testing::kPatience;
using vexa::testing::RecordingSink;
using vexa::testing::ScopedEnv;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

// Polls `done` until it holds or the patience runs out.
template <typename Pred>
bool eventually(Pred done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Processes of the group that have not ended yet (zombies do not count: the
// container's init may never reap orphans).
int live_in_group(pid_t pgid) {
#ifdef __linux__
  int live = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string stat = vexa::testing::slurp(fs::path("/proc") / entry->d_name / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    int pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
        pgrp == pgid && state != 'Z' && state != 'X') {
      ++live;
    }
  }
  ::closedir(proc);
  return live;
#else
  return ::kill(-pgid, 0) == 0 ? 1 : 0;
#endif
}

// The state letter of a process ('Z' for an unreaped zombie), or 0 when it
// is gone.
char state_of(pid_t pid) {
  const std::string stat = vexa::testing::slurp(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The process has ended: gone, or a zombie waiting to be reaped.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
#ifdef __linux__
  return state_of(pid) == 'Z';
#else
  return false;
#endif
}

// The descriptors a process holds open, by number.
std::vector<int> open_fds(const std::string& proc = "self") {
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / proc / "fd")) {
    fds.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

class ProcsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    procs.kill_all();
    for (const auto& [procId, count] : started_) {
      EXPECT_TRUE(sink->wait_exits(procId, count)) << procId << " was never reported";
    }
  }

  Status run(const std::string& procId, const std::string& script,
             const std::optional<std::string>& cwd = std::nullopt,
             const std::optional<Env>& env = std::nullopt) {
    auto status = procs.run_process(procId, script, cwd, env);
    if (status) ++started_[procId];
    return status;
  }

  void start(const std::string& procId, const std::string& script,
             const std::optional<std::string>& cwd = std::nullopt,
             const std::optional<Env>& env = std::nullopt) {
    const auto status = run(procId, script, cwd, env);
    ASSERT_TRUE(status) << status.error();
  }

  // Runs the script to its end and returns its standard output lines.
  std::vector<std::string> output_of(const std::string& procId, const std::string& script,
                                     const std::optional<std::string>& cwd = std::nullopt,
                                     const std::optional<Env>& env = std::nullopt) {
    start(procId, script, cwd, env);
    EXPECT_TRUE(sink->wait_exit(procId)) << procId << " did not end";
    return sink->lines(procId);
  }

  TempDir home;
  ScopedEnv homeEnv{"HOME", home.str()};
  ScopedEnv shellEnv{"SHELL", "/bin/sh"};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // A short grace period: stops that escalate to SIGKILL do so quickly.
  static constexpr std::chrono::milliseconds kGrace{500};
  Procs procs{sink, kGrace};

 private:
  std::map<std::string, int> started_;
};

TEST_F(ProcsTest, SplitsOutputIntoLinesAtLineFeeds) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string script;
    std::vector<std::string> out;
    std::vector<std::string> err;
  };
  const std::vector<Case> cases = {
      {R"(printf 'a\r\nb')", {"a", "b"}, {}},
      {R"(printf 'x\ry\n')", {"x\ry"}, {}},
      {R"(printf '\n\n')", {"", ""}, {}},
      {R"(printf 'z\r\r\n\n\r')", {"z", "", ""}, {}},
      {R"(printf '\377ok\n\303')", {fffd + "ok", fffd}, {}},
      {R"(printf 'e1\ne2' >&2)", {}, {"e1", "e2"}},
      {"true", {}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) start("lines-" + std::to_string(i), cases[i].script);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string procId = "lines-" + std::to_string(i);
    SCOPED_TRACE(cases[i].script);
    ASSERT_TRUE(sink->wait_exit(procId));
    EXPECT_EQ(sink->lines(procId, "stdout"), cases[i].out);
    EXPECT_EQ(sink->lines(procId, "stderr"), cases[i].err);
  }
}

TEST_F(ProcsTest, LongLinesArriveInPiecesOfAtMostOneMebibyteCutBetweenCharacters) {
  // One byte of "x" shifts every two-byte character so that some straddle the
  // reader's buffer boundaries, and one straddles the 1 MiB mark: that piece
  // ends one byte early, before the character it would cut.
  const std::string e_acute = "\xC3\xA9";
  const auto lines =
      output_of("long", "printf x; yes '" + e_acute + "' | head -n 524288 | tr -d '\\n'; echo");
  ASSERT_EQ(lines.size(), 2u);
  std::string expected = "x";
  for (int i = 0; i < 524288; ++i) expected += e_acute;
  EXPECT_EQ(lines[0].size(), kMaxLine - 1);
  EXPECT_TRUE(lines[0] + lines[1] == expected) << "the long line was altered";

  // A 3 MiB line is three whole pieces, then the next line as it was; a line
  // of exactly 1 MiB ending in CR LF stays one line.
  const auto pieces = output_of("pieces",
                                "head -c 3145728 /dev/zero | tr '\\0' y; printf 'next\\n'; "
                                "head -c 1048576 /dev/zero | tr '\\0' z; printf '\\r\\n'");
  ASSERT_EQ(pieces.size(), 5u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(pieces[i] == std::string(kMaxLine, 'y')) << i;
  EXPECT_EQ(pieces[3], "next");
  EXPECT_TRUE(pieces[4] == std::string(kMaxLine, 'z'));
}

TEST_F(ProcsTest, ShortLinesAcrossReadBoundariesArriveWhole) {
  std::vector<std::string> expected;
  for (int i = 1; i <= 20000; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(output_of("seq", "seq 1 20000"), expected);
}

TEST_F(ProcsTest, ReportsExitCodeAfterAllOutputAndDropsTheEntry) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", std::nullopt}};
  for (const auto& [tail, code] : cases) {
    SCOPED_TRACE(tail);
    const std::string procId = "exit: " + tail;
    start(procId, "for i in 1 2 3; do echo out$i; echo err$i >&2; done; " + tail);
    const auto exit = sink->wait_exit(procId);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, code);
    EXPECT_EQ(procs.find(procId), std::nullopt);
    EXPECT_THAT(sink->lines(procId, "stdout"), ElementsAre("out1", "out2", "out3"));
    EXPECT_THAT(sink->lines(procId, "stderr"), ElementsAre("err1", "err2", "err3"));
    // The exit event is the last event of this procId.
    const auto events = sink->events();
    size_t last = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      std::visit(
          [&](const auto& e) {
            if (e.procId == procId) last = i;
          },
          events[i]);
    }
    EXPECT_TRUE(std::holds_alternative<ExitEvent>(events[last]));
  }
}

TEST_F(ProcsTest, BackgroundChildHoldingThePipesDelaysTheExitUntilKilled) {
  start("bg", "sleep 60 & echo started");
  const pid_t pid = *procs.find("bg");
  ASSERT_TRUE(eventually([&] { return ended(pid); })) << "the shell itself did not end";
  ASSERT_TRUE(eventually([&] { return sink->lines("bg").size() == 1; }));

  // The shell is gone but the sleep holds stdout and stderr open.
  EXPECT_FALSE(sink->wait_exit("bg", std::chrono::milliseconds(500)));
  EXPECT_EQ(procs.find("bg"), pid);
  EXPECT_EQ(live_in_group(pid), 1);

  procs.kill_process("bg");
  const auto exit = sink->wait_exit("bg");
  ASSERT_TRUE(exit) << "kill_process did not end the background sleep";
  EXPECT_EQ(exit->code, 0);  // the shell's own status
  EXPECT_EQ(procs.find("bg"), std::nullopt);
  EXPECT_TRUE(eventually([&] { return live_in_group(pid) == 0; }));
}

TEST_F(ProcsTest, StandardInputIsAtEndOfFile) {
  // Give the host a stdin that never ends: a child that inherited it would hang.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  const auto lines = output_of("stdin", "cat; read x; echo \"read=$?\"");
  ::dup2(saved, STDIN_FILENO);
  for (const int fd : {saved, fds[0], fds[1]}) ::close(fd);
  EXPECT_THAT(lines, ElementsAre("read=1"));
}

TEST_F(ProcsTest, StartsInTheGivenFolder) {
  fs::create_directories(home.path() / "x");
  fs::create_directories(home.path() / "with space");
  const std::string here = fs::current_path().string();
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, here},
      {"", here},
      {"  \t", here},
      {"~/x", home / "x"},
      {home / "with space", home / "with space"},
  };
  int n = 0;
  for (const auto& [cwd, expected] : cases) {
    SCOPED_TRACE(cwd.value_or("(none)"));
    EXPECT_THAT(output_of("cwd" + std::to_string(n++), "pwd -P", cwd), ElementsAre(expected));
  }
}

TEST_F(ProcsTest, StartFailuresStartNothing) {
  vexa::testing::spit(home.path() / "file.txt", "not a folder");
  struct Case {
    std::optional<std::string> cwd;
    std::string shell;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"~", "/bin/sh", "Folder not found: ~"},
      {"~/missing", "/bin/sh", "Folder not found: " + (home / "missing")},
      {home / "file.txt", "/bin/sh", "Folder not found: " + (home / "file.txt")},
      {std::nullopt, home / "no-such-shell", "Could not start the process: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd.value_or(c.shell));
    ScopedEnv shell("SHELL", c.shell);
    const auto status = run("fail", "echo ran > \"$HOME/ran\"", c.cwd);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), ::testing::StartsWith(c.error));
    if (c.error.ends_with(": ")) {
      EXPECT_GT(status.error().size(), c.error.size()) << "no reason given";
    }
    EXPECT_THAT(procs.groups(), IsEmpty());
  }
  // A NUL would cut the script, folder or environment short: refused whole.
  using namespace std::string_literals;
  for (const auto& [script, env] : std::vector<std::pair<std::string, std::optional<Env>>>{
           {"true\0echo ran > \"$HOME/ran\""s, std::nullopt},
           {"echo ran > \"$HOME/ran\"", Env{{"A"s, "x\0y"s}}}}) {
    const auto status = procs.run_process("nul", script, std::nullopt, env);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), ::testing::HasSubstr("NUL"));
  }
  {
    const auto status = procs.run_process("nul", "echo ran > \"$HOME/ran\"",
                                          home.str() + "\0/elsewhere"s, std::nullopt);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), ::testing::HasSubstr("NUL"));
  }
  EXPECT_THAT(procs.groups(), IsEmpty());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink->size(), 0u);
  EXPECT_FALSE(fs::exists(home.path() / "ran"));
}

TEST_F(ProcsTest, EnvironmentEntriesGoOnTopOfTheHostEnvironment) {
  ScopedEnv inherited("VEXA_INHERITED", "host");
  ScopedEnv replaced("VEXA_REPLACED", "old");
  const std::string script = R"(echo "$VEXA_INHERITED|$VEXA_REPLACED|$VEXA_ADDED")";
  EXPECT_THAT(output_of("env-none", script), ElementsAre("host|old|"));
  EXPECT_THAT(output_of("env-empty", script, std::nullopt, Env{}), ElementsAre("host|old|"));
  EXPECT_THAT(output_of("env-set", script, std::nullopt,
                        Env{{"VEXA_REPLACED", "new"}, {"VEXA_ADDED", "a b=c"}}),
              ElementsAre("host|new|a b=c"));
}

TEST_F(ProcsTest, SameProcIdTwiceKeepsTheSecondAndReportsBoth) {
  start("dup", "sleep 60");
  const pid_t first = *procs.find("dup");
  start("dup", "sleep 60");
  const pid_t second = *procs.find("dup");
  ASSERT_NE(first, second);
  EXPECT_THAT(procs.groups(), ElementsAre(second));

  procs.kill_process("dup");
  const auto one = sink->wait_exits("dup", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->front().code, std::nullopt);
  EXPECT_TRUE(eventually([&] { return live_in_group(second) == 0; }));
  EXPECT_EQ(procs.find("dup"), std::nullopt) << "the first report removes the shared entry";
  EXPECT_GT(live_in_group(first), 0) << "kill_process reached the first group";

  procs.kill_process("dup");  // nothing listed any more: a no-op
  procs.kill_process("never-started");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(live_in_group(first), 0);
  EXPECT_EQ(sink->exits("dup").size(), 1u);

  kill_group(first);
  const auto both = sink->wait_exits("dup", 2);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
}

TEST_F(ProcsTest, FinishedProcessesLeaveNoDescriptorOpen) {
  const auto before = open_fds();
  for (int i = 0; i < 50; ++i) output_of("fds" + std::to_string(i), "echo out; echo err >&2");
  EXPECT_TRUE(eventually([&] { return open_fds() == before; }));
}

TEST_F(ProcsTest, AnEarlierProcessOfTheSameProcIdRemovesOnlyItsOwnEntry) {
  start("again", "sleep 60");
  const pid_t first = *procs.find("again");
  start("again", "sleep 60");
  const pid_t second = *procs.find("again");
  kill_group(first);
  ASSERT_TRUE(sink->wait_exits("again", 1));
  EXPECT_EQ(procs.find("again"), second) << "the first exit removed the newer entry";
  procs.kill_process("again");
  ASSERT_TRUE(sink->wait_exits("again", 2)) << "the newer process could not be stopped";
  EXPECT_TRUE(eventually([&] { return live_in_group(second) == 0; }));
}

TEST_F(ProcsTest, StopEndsWhatIgnoresTheTerminationSignal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"stubborn shell", "trap '' TERM; echo ready; sleep 60"},
      // The shell ends on SIGTERM; what it leaves behind holds the pipes.
      {"stubborn child", "sh -c \"trap '' TERM; echo ready; exec sleep 60\" & wait"},
  };
  for (const auto& [label, script] : cases) {
    SCOPED_TRACE(label);
    start(label, script);
    const pid_t pid = *procs.find(label);
    ASSERT_TRUE(eventually([&] { return sink->lines(label).size() == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    procs.kill_process(label);
    EXPECT_FALSE(sink->wait_exit(label, kGrace / 2)) << "ended before the grace period";
    ASSERT_TRUE(sink->wait_exit(label)) << "the group outlived the stop";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kGrace);
    EXPECT_TRUE(eventually([&] { return live_in_group(pid) == 0; }));
  }
}

TEST_F(ProcsTest, KillAllEndsStubbornGroupsWithinTheGracePeriod) {
  std::vector<pid_t> pids;
  for (const char* id : {"q1", "q2"}) {
    start(id, "trap '' TERM; echo ready; sleep 60");
    pids.push_back(*procs.find(id));
    ASSERT_TRUE(eventually([&] { return sink->lines(id).size() == 1; }));
  }
  start("polite", "sleep 60");
  const auto asked = std::chrono::steady_clock::now();
  procs.kill_all();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, kGrace + std::chrono::seconds(1));
  for (const char* id : {"q1", "q2", "polite"}) EXPECT_TRUE(sink->wait_exit(id)) << id;
  for (const pid_t pid : pids) EXPECT_TRUE(eventually([&] { return live_in_group(pid) == 0; }));
}

TEST_F(ProcsTest, TheGroupLeaderStaysUnreapedWhileItsEntryIsListed) {
  // While the leader's id is taken, the group id cannot go to anyone else.
  start("leader", "setsid sleep 60 & echo $!");
  const pid_t pid = *procs.find("leader");
  ASSERT_TRUE(eventually([&] { return sink->lines("leader").size() == 1; }));
  const pid_t escaped = std::stoi(sink->lines("leader")[0]);
  ASSERT_TRUE(eventually([&] { return ended(pid); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(procs.find("leader"), pid);
  EXPECT_EQ(state_of(pid), 'Z') << "the leader was reaped while its group id is still listed";
  // The sleep left the group, out of the runner's reach: the test ends it.
  ASSERT_EQ(::getsid(escaped), escaped);
  ::kill(escaped, SIGKILL);
  ASSERT_TRUE(sink->wait_exit("leader"));
  EXPECT_TRUE(eventually([&] { return state_of(pid) == 0; })) << "the leader was never reaped";
}

TEST_F(ProcsTest, ChildGetsOnlyItsStandardDescriptorsCleanSignalsAndOneValuePerVariable) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // not close-on-exec
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t saved;
  ::pthread_sigmask(SIG_BLOCK, &term, &saved);
  // The shell becomes the sleep, which keeps what the shell got.
  start("inherit", "exec sleep 60");
  const pid_t pid = *procs.find("inherit");
  const std::string proc = std::to_string(pid);
  const bool asleep = eventually(
      [&] { return vexa::testing::slurp(fs::path("/proc") / proc / "comm") == "sleep\n"; });
  const auto fds = open_fds(proc);
  const std::string status = vexa::testing::slurp(fs::path("/proc") / proc / "status");
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_TRUE(asleep);
  EXPECT_THAT(fds, ElementsAre(0, 1, 2));
  const auto mask = [&](const std::string& name) {
    const auto at = status.find(name + ":\t");
    return at == std::string::npos ? ~0ULL
                                   : std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
  };
  // glibc keeps its two internal signals (32 and 33) ignored in a spawned
  // child, and no program built on it can use them; every other one is clean.
  constexpr uint64_t kGlibcInternal = 0x3ULL << 31;
  EXPECT_EQ(mask("SigBlk"), 0u);
  EXPECT_EQ(mask("SigIgn") & ~kGlibcInternal, 0u);
  procs.kill_process("inherit");

  ScopedEnv twice("VEXA_TWICE", "host");
  EXPECT_THAT(output_of("once", "env | grep -c '^VEXA_TWICE='; echo \"$VEXA_TWICE\"", std::nullopt,
                        Env{{"VEXA_TWICE", "caller"}}),
              ElementsAre("1", "caller"));
}

TEST_F(ProcsTest, KillAllSignalsEveryListedGroup) {
  std::vector<pid_t> pids;
  for (const char* id : {"k1", "k2", "k3"}) {
    start(id, "sleep 60; echo survived");
    pids.push_back(*procs.find(id));
  }
  procs.kill_all();
  for (const char* id : {"k1", "k2", "k3"}) {
    SCOPED_TRACE(id);
    const auto exit = sink->wait_exit(id);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, std::nullopt);
    EXPECT_THAT(sink->lines(id), IsEmpty());
  }
  EXPECT_THAT(procs.groups(), IsEmpty());
  for (const pid_t pid : pids) EXPECT_TRUE(eventually([&] { return live_in_group(pid) == 0; }));
}

TEST_F(ProcsTest, WithoutShellVariableRunsUnderZsh) {
  if (::access("/bin/zsh", X_OK) != 0) GTEST_SKIP() << "/bin/zsh is not installed here";
  {
    ScopedEnv invalid("SHELL", "/bin/\xFF\xFEsh");
    EXPECT_EQ(login_shell(), "/bin/zsh");
  }
  ScopedEnv unset("SHELL", std::nullopt);
  EXPECT_EQ(login_shell(), "/bin/zsh");
  EXPECT_THAT(output_of("zsh", R"(echo "${ZSH_VERSION:+zsh}")"), ElementsAre("zsh"));
}

TEST(KillGroup, NeverSignalsGroupZero) {
  // In a child that leads its own group, so that a fault ends only the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    kill_group(0);
    ::_exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
      << "kill_group(0) signalled the caller's own group";
}

TEST_F(ProcsTest, LinesAcrossReadBoundariesComeOutWholeAndInOrder) {
  // About 109 KB of short lines: many of them straddle the reader's reads.
  std::vector<std::string> expected;
  for (int i = 1; i <= 20000; ++i) expected.push_back(std::to_string(i));
  const auto lines = output_of("seq", "seq 1 20000");
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected) << "a line was cut, merged, lost or repeated";
}

TEST_F(ProcsTest, ChildStartsWithNoIgnoredAndNoBlockedSignals) {
  // The host's own dispositions and mask must not reach the child.
  const auto savedPipe = ::signal(SIGPIPE, SIG_IGN);
  sigset_t term;
  sigset_t savedMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &savedMask), 0);
  const auto lines = output_of("signals", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status");
  ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  ::signal(SIGPIPE, savedPipe);

  // glibc's posix_spawn sets its two internal signals (32 and 33, below
  // SIGRTMIN, out of any program's reach) to ignored in every child.
  constexpr unsigned long long kLibcInternal = (1ULL << 31) | (1ULL << 32);
  std::map<std::string, unsigned long long> masks;
  for (const auto& line : lines) {
    const auto colon = line.find(':');
    masks[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
  }
  ASSERT_EQ(masks.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(masks["SigIgn"] & ~kLibcInternal, 0u) << std::hex << masks["SigIgn"];
  EXPECT_EQ(masks["SigBlk"], 0u) << std::hex << masks["SigBlk"];
}

TEST_F(ProcsTest, GivenEnvironmentEntryAppearsOnceBesideNoHostValue) {
  ScopedEnv hostValue("VEXA_TWICE", "host");
  // The shell's environment as it was handed over, before the shell tidies it.
  const auto lines =
      output_of("env-once", "tr '\\0' '\\n' < /proc/$$/environ | grep '^VEXA_TWICE='", std::nullopt,
                Env{{"VEXA_TWICE", "given"}});
  EXPECT_THAT(lines, ElementsAre("VEXA_TWICE=given"));
}

TEST_F(ProcsTest, WorkingFolderHoldingANulIsRefused) {
  // Cut at the NUL, the folder would name ~/x, which exists.
  fs::create_directories(home.path() / "x");
  using namespace std::string_literals;
  for (const std::string& cwd : {home / "x" + "\0/missing"s, "~/x\0/missing"s}) {
    const auto status = run("nul-cwd", "echo ran > \"$HOME/ran\"", cwd);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), ::testing::HasSubstr("NUL"));
  }
  EXPECT_THAT(procs.groups(), IsEmpty());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink->size(), 0u);
  EXPECT_FALSE(fs::exists(home.path() / "ran"));
}

TEST_F(ProcsTest, ProcessesRunToTheirEndLeaveNoDescriptorOpen) {
  output_of("warm-up", "echo warm");  // first-use allocations are not leaks
  const size_t before = vexa::testing::open_descriptors();
  for (int i = 0; i < 40; ++i) {
    const std::string procId = "fd-" + std::to_string(i);
    output_of(procId, "echo out; echo err >&2");
  }
  // The last exit may be reported a moment before its thread lets go of everything.
  EXPECT_TRUE(eventually([&] { return vexa::testing::open_descriptors() == before; }))
      << vexa::testing::open_descriptors() << " open, " << before << " before";
}

}  // namespace
}  // namespace vexa::runner
