// Run logs on disk, written by real processes through the runner's readers.
#include "runner/run_log.hpp"
#include "runner/log_reader.hpp"
#include "runner/log_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "runner/procs.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using ::testing::ElementsAre;
using vexa::testing::kPatience;
using vexa::testing::mode_of;
using vexa::testing::RecordingSink;
using vexa::testing::ScopedEnv;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

// Drops every event: the file is what these tests look at.
struct NullSink : EventSink {
  void log(LogEvent) override {}
  void exit(ExitEvent) override {}
};

class RunLogTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv shell{"SHELL", "/bin/sh"};
  ScopedEnv homeVar{"HOME", home.str()};
  std::string appData = home / "data";
  RunLogs logs{appData};
  RunLogReader reader;

  std::string file(const std::string& runId) { return *logs.path(runId); }

  std::vector<LogRecord> records(const std::string& runId) {
    const auto window = reader.read(file(runId), 0, SIZE_MAX);
    EXPECT_TRUE(window) << window.error();
    return window ? window->records : std::vector<LogRecord>{};
  }
};

std::vector<std::string> texts_of(const std::vector<LogRecord>& records, std::string_view source) {
  std::vector<std::string> out;
  for (const auto& r : records)
    if (r.source == source) out.push_back(r.text);
  return out;
}

TEST_F(RunLogTest, FloodIsKeptWholeInOrderWithTimesThatNeverGoBack) {
  const auto sink = std::make_shared<RecordingSink>();
  Procs procs(sink);
  ASSERT_TRUE(logs.append("run-1", "cmd", "$ flood"));
  const auto log = logs.open("run-1");
  ASSERT_TRUE(log) << log.error();
  ASSERT_TRUE(procs.run_process("p1", "seq 1 1000 >&2 & seq 1 200000; wait", std::nullopt,
                                std::nullopt, *log));
  ASSERT_TRUE(sink->wait_exit("p1"));
  ASSERT_TRUE(logs.append("run-1", "ok", "\u2713 done\nsecond line"));
  logs.finish("run-1");

  const auto all = records("run-1");
  ASSERT_EQ(all.size(), 1 + 200000 + 1000 + 2u);
  EXPECT_EQ(all.front().source, "app-cmd");
  EXPECT_EQ(all.front().text, "$ flood");
  const auto out = texts_of(all, "stdout");
  const auto err = texts_of(all, "stderr");
  ASSERT_EQ(out.size(), 200000u);
  ASSERT_EQ(err.size(), 1000u);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(i + 1)) << i;
  for (size_t i = 0; i < err.size(); ++i) ASSERT_EQ(err[i], std::to_string(i + 1)) << i;
  EXPECT_THAT(texts_of(all, "app-ok"), ElementsAre("\u2713 done", "second line"));
  for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1].ms, all[i].ms) << i;
  EXPECT_GT(all.front().ms, 1'700'000'000'000);

  // A window is the same records, counted against the whole file.
  const auto window = reader.read(file("run-1"), 100, 3);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->total, all.size());
  ASSERT_EQ(window->records.size(), 3u);
  EXPECT_EQ(window->records[0].text, all[100].text);
  EXPECT_EQ(window->records[2].text, all[102].text);
}

TEST_F(RunLogTest, FolderAndFilesAreOwnerOnly) {
  fs::create_directories(appData);
  ::chmod(appData.c_str(), 0755);
  ASSERT_TRUE(logs.append("r", "info", "secret"));
  EXPECT_EQ(mode_of(appData + "/runs"), 0700u);
  EXPECT_EQ(mode_of(file("r")), 0600u);
}

TEST_F(RunLogTest, RunIdsThatAreNoPlainNameAreRefused) {
  for (const std::string& id : std::vector<std::string>{"", "../x", "a/b", ".", "a b", std::string(65, 'a')}) {
    EXPECT_FALSE(logs.append(id, "info", "x")) << id;
    EXPECT_FALSE(logs.open(id)) << id;
  }
  EXPECT_FALSE(fs::exists(appData + "/runs"));
}

TEST_F(RunLogTest, KillNineMidFloodLeavesAFileThatReadsBackInOrder) {
  // The "host" is a forked copy of this test with its own runner, killed
  // with SIGKILL while its child still prints.
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    Procs procs(std::make_shared<NullSink>());
    auto log = logs.open("crash");
    if (!log || !procs.run_process("p", "seq 1 100000000", std::nullopt, std::nullopt, *log))
      ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until &&
         (!fs::exists(file("crash")) || fs::file_size(file("crash")) < 2'000'000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Cut the last record in half as a crash inside a write would.
  spit(home / "cut", slurp(file("crash")) + "1765000000000\tstdout\t12");
  const auto crashed = reader.read(file("crash"), 0, SIZE_MAX);
  ASSERT_TRUE(crashed) << crashed.error();
  const auto cut = reader.read(home / "cut", 0, SIZE_MAX);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->total, crashed->total);
  EXPECT_GT(crashed->total, 10000u);
  for (size_t i = 0; i < crashed->records.size(); ++i)
    ASSERT_EQ(crashed->records[i].text, std::to_string(i + 1)) << i;

  // The next start goes on with the folder as it is.
  RunLogs next(appData);
  ASSERT_TRUE(next.append("after", "info", "fine"));
  EXPECT_EQ(next.prune(UINT64_MAX).value(), 0u);
}

TEST_F(RunLogTest, BudgetRemovesOldestFilesFirstAndNeverARunningRun) {
  // Four finished logs of 1000 bytes, oldest first, and a running one that
  // is older than all of them.
  const auto age = [&](const std::string& runId, int secondsAgo) {
    const timespec times[2] = {{::time(nullptr) - secondsAgo, 0}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file(runId).c_str(), times, 0), 0);
  };
  ASSERT_TRUE(logs.open("running"));
  ASSERT_TRUE(logs.append("running", "info", std::string(1000, 'r')));
  age("running", 500);
  const std::vector<std::string> finished = {"a", "b", "c", "d"};
  for (size_t i = 0; i < finished.size(); ++i) {
    ASSERT_TRUE(logs.append(finished[i], "info", std::string(1000, 'x')));
    age(finished[i], 400 - static_cast<int>(i) * 100);
  }
  const auto size = fs::file_size(file("a"));

  // Room for three files: the running one stays, so a and b go.
  auto removed = logs.prune(3 * size);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  EXPECT_FALSE(fs::exists(file("a")));
  EXPECT_FALSE(fs::exists(file("b")));
  EXPECT_TRUE(fs::exists(file("c")));
  EXPECT_TRUE(fs::exists(file("running")));

  // Nothing fits: only the running log is left, even over the budget.
  EXPECT_EQ(logs.prune(0).value(), 2u);
  EXPECT_TRUE(fs::exists(file("running")));
  EXPECT_EQ(std::distance(fs::directory_iterator(appData + "/runs"), fs::directory_iterator()), 1);

  // Once finished it may go too; other files in the folder are left alone.
  spit(appData + "/runs/notes.txt", std::string(5000, 'n'));
  logs.finish("running");
  EXPECT_EQ(logs.prune(0).value(), 1u);
  EXPECT_TRUE(fs::exists(appData + "/runs/notes.txt"));
}

TEST_F(RunLogTest, ALogHeldByAProcessStaysAfterFinishUntilTheProcessLetsGo) {
  const auto sink = std::make_shared<RecordingSink>();
  Procs procs(sink);
  auto log = logs.open("bg");
  ASSERT_TRUE(log);
  ASSERT_TRUE(procs.run_process("p", "echo one; sleep 30", std::nullopt, std::nullopt, *log));
  log->reset();
  logs.finish("bg");
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (sink->lines("p").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(logs.prune(0).value(), 0u);
  EXPECT_EQ(logs.remove({"bg"}).ok(), true);
  EXPECT_TRUE(fs::exists(file("bg")));
  procs.kill_process("p");
  ASSERT_TRUE(sink->wait_exit("p"));
  EXPECT_EQ(logs.prune(0).value(), 1u);
}

// A child's line of 10 MB is kept whole and in order, as the pieces of at
// most kMaxLine bytes the page gets too, so a record's index in the file is
// the line's place in the panel.
TEST_F(RunLogTest, ATenMegabyteLineIsKeptWholeInPieces) {
  const auto sink = std::make_shared<RecordingSink>();
  Procs procs(sink);
  const auto log = logs.open("huge");
  ASSERT_TRUE(log) << log.error();
  ASSERT_TRUE(procs.run_process(
      "p", "head -c 10485760 /dev/zero | tr '\\0' x; printf 'needle\\nafter\\n'", std::nullopt,
      std::nullopt, *log));
  ASSERT_TRUE(sink->wait_exit("p"));
  logs.finish("huge");

  const auto all = records("huge");
  ASSERT_EQ(all.size(), 12u);
  std::string joined;
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_LE(all[i].text.size(), kMaxLine);
    joined += all[i].text;
  }
  EXPECT_EQ(joined, std::string(10 * 1024 * 1024, 'x') + "needle");
  EXPECT_EQ(all.back().text, "after");
  const auto found = search_run_log(file("huge"), {"needle", false, true});
  ASSERT_TRUE(found) << found.error();
  EXPECT_THAT(found->matches, ElementsAre(10));
}

TEST_F(RunLogTest, AFailedWriteDropsLinesButTheRunGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto log = RunLog::open("/dev/full");
  ASSERT_TRUE(log);
  (*log)->append("stdout", "lost");
  (*log)->flush();
  ASSERT_TRUE((*log)->failure());
  EXPECT_THAT(*(*log)->failure(), ::testing::StartsWith("Could not write /dev/full: "));
  (*log)->append("stdout", "also lost");
  (*log)->flush();
}

TEST_F(RunLogTest, MissingFileFailsToRead) {
  const auto window = reader.read(file("none"), 0, 10);
  ASSERT_FALSE(window);
  EXPECT_THAT(window.error(), ::testing::StartsWith("Could not read "));
}

}  // namespace
}  // namespace vexa::runner
