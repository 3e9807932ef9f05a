// Run logs on disk, written by real processes through the runner's readers.
#include "runner/run_log.hpp"
#include "runner/log_reader.hpp"
#include "runner/log_search.hpp"
#include "runner/log_lines.hpp"
#include "runner/log_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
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

// Keeps only exits: for floods too large to hold.
struct ExitSink : RecordingSink {
  void log(LogEvent) override {}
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
  std::string segment(const std::string& runId, std::uint64_t first = 0) {
    return file(runId) + "/" + segment_name(first);
  }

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
  EXPECT_EQ(mode_of(file("r")), 0700u);
  EXPECT_EQ(mode_of(segment("r")), 0600u);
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
         (!fs::exists(segment("crash")) || fs::file_size(segment("crash")) < 2'000'000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Cut the last record in half as a crash inside a write would.
  spit(home / "cut", slurp(segment("crash")) + "1765000000000\tstdout\t12");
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

// What a run's log takes on disk: blocks, not sizes, folder included.
std::uint64_t disk_use(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  std::uint64_t bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      bytes += disk_use(it->path());
  }
  return bytes;
}

TEST_F(RunLogTest, BudgetDropsOldestFinishedRunsFirstAndNeverARunningOne) {
  // Four finished logs, oldest first, and a running one that is older than
  // all of them.
  const auto age = [&](const std::string& runId, int secondsAgo) {
    const timespec times[2] = {{::time(nullptr) - secondsAgo, 0}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, segment(runId).c_str(), times, 0), 0);
  };
  ASSERT_TRUE(logs.open("running"));
  ASSERT_TRUE(logs.append("running", "info", std::string(1000, 'r')));
  age("running", 500);
  const std::vector<std::string> finished = {"a", "b", "c", "d"};
  for (size_t i = 0; i < finished.size(); ++i) {
    ASSERT_TRUE(logs.append(finished[i], "info", std::string(1000, 'x')));
    age(finished[i], 400 - static_cast<int>(i) * 100);
  }
  const auto size = disk_use(file("a"));
  struct stat runs {};
  ASSERT_EQ(::stat((appData + "/runs").c_str(), &runs), 0);

  // Room for three logs (and their folder): the running one stays, so a and b go.
  auto removed = logs.prune(3 * size + static_cast<std::uint64_t>(runs.st_blocks) * 512);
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

  // Once finished it goes at once; other files in the folder are left alone.
  spit(appData + "/runs/notes.txt", std::string(5000, 'n'));
  logs.finish("running");
  EXPECT_FALSE(fs::exists(file("running")));
  EXPECT_TRUE(fs::exists(appData + "/runs/notes.txt"));
}

// 300 logs of one short line each take a block and a folder each, far more
// than their sizes add up to: the budget counts what they take.
TEST_F(RunLogTest, SmallLogsCountByTheBlocksTheyTake) {
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(logs.append("small-" + std::to_string(i), "info", "x"));
  ASSERT_GT(disk_use(appData + "/runs"), 1'000'000u);
  ASSERT_TRUE(logs.prune(1'000'000));
  EXPECT_LE(disk_use(appData + "/runs"), 1'000'000u);
  EXPECT_TRUE(fs::exists(file("small-299")));
}

// A run that prints 400 MB with a budget of 10 MB: the writer drops what is
// over as it goes, finished runs first, then the run's own oldest segments,
// so the logs never take more than 12 MB; what is left reads back, searches
// and copies with the records numbered as they were written.
TEST_F(RunLogTest, TheBudgetHoldsWhileARunWrites) {
  constexpr std::uint64_t kBudget = 10 * 1024 * 1024;
  constexpr int kLines = 400'000;  // of 1,000 bytes
  ASSERT_TRUE(logs.append("old", "info", std::string(100'000, 'o')));
  ASSERT_TRUE(logs.prune(kBudget));

  std::atomic<bool> done = false;
  std::uint64_t most = 0;
  std::thread watcher([&] {
    while (!done) most = std::max(most, disk_use(appData + "/runs"));
  });
  const auto sink = std::make_shared<ExitSink>();
  Procs procs(sink);
  auto log = logs.open("flood");
  ASSERT_TRUE(log) << log.error();
  ASSERT_TRUE(procs.run_process(
      "p", "seq -f '%0999.0f' 1 " + std::to_string(kLines), std::nullopt, std::nullopt, *log));
  log->reset();
  const bool exited = sink->wait_exit("p", std::chrono::minutes(5)).has_value();
  done = true;
  watcher.join();
  ASSERT_TRUE(exited);
  logs.finish("flood");
  EXPECT_LE(most, 12u * 1024 * 1024);
  EXPECT_GT(most, 8u * 1024 * 1024) << "the watcher saw the logs grow";
  EXPECT_FALSE(fs::exists(file("old")));

  const auto number = [](std::size_t n) {
    std::string text = std::to_string(n);
    return std::string(999 - text.size(), '0') + text;
  };
  const auto head = reader.read(file("flood"), 0, 1);
  ASSERT_TRUE(head) << head.error();
  EXPECT_GT(head->dropped, 0u);
  EXPECT_EQ(head->dropped + head->total, static_cast<std::size_t>(kLines));
  EXPECT_EQ(head->records.at(0).text, number(head->dropped + 1));
  const auto tail = reader.read(file("flood"), head->total - 2, 10);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->records.size(), 2u);
  EXPECT_EQ(tail->records[1].text, number(kLines));

  const auto found = search_run_log(file("flood"), {number(kLines - 1), false, true});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->total, head->total);
  EXPECT_THAT(found->matches, ElementsAre(head->total - 2));
  EXPECT_EQ(found->dropped, head->dropped);
  const auto text = run_log_text(file("flood"), {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->size(), head->total * 1000);
  EXPECT_EQ(text->substr(0, 999), number(head->dropped + 1));
}

// A file system of 40 MB with 6 MB free and a budget of 16 MB: the writer
// keeps 5% of it free (2 MB) by dropping the run's oldest segments, so the
// run's log never meets a full disk. Needs a tmpfs of its own (root).
TEST_F(RunLogTest, TheFileSystemKeepsSomeRoomFree) {
  const std::string mount = home / "small";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=40m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};
  const auto free_bytes = [&] {
    struct statvfs vfs {};
    ::statvfs(mount.c_str(), &vfs);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  };
  spit(mount + "/ballast", std::string(free_bytes() - 6 * 1024 * 1024, 'b'));

  RunLogs small(mount + "/data");
  ASSERT_TRUE(small.append("first", "info", "x"));
  ASSERT_TRUE(small.prune(16 * 1024 * 1024));
  auto log = small.open("flood");
  ASSERT_TRUE(log);
  std::uint64_t least = UINT64_MAX;
  for (int i = 0; i < 20'000; ++i) {
    (*log)->append("stdout", std::to_string(i) + std::string(1000, '.'));
    if (i % 100 == 0) least = std::min(least, free_bytes());
  }
  (*log)->flush();
  EXPECT_EQ((*log)->failure(), std::nullopt);
  EXPECT_GE(least, 1024u * 1024) << "less than 1 MB was left free at some moment";
  EXPECT_FALSE(fs::exists(mount + "/data/runs/first"));
  const auto tail = reader.read(mount + "/data/runs/flood", 0, SIZE_MAX);
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_GT(tail->dropped, 0u);
  EXPECT_EQ(tail->records.back().text, "19999" + std::string(1000, '.'));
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

// A FIFO, a folder or a link where a segment or the run's folder goes: the
// log fails at once, without waiting for a reader, says so once, and writes
// nothing anywhere.
TEST_F(RunLogTest, APathThatIsNoPlainFileFailsAtOnceAndIsTold) {
  const std::string runs = appData + "/runs";
  fs::create_directories(runs + "/elsewhere");
  spit(runs + "/target.txt", "kept");
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder", [](const std::string& at) { fs::create_directories(at); }},
      {"link", [&](const std::string& at) { fs::create_symlink(runs + "/target.txt", at); }},
  };
  for (const auto& [name, plant] : cases) {
    for (const bool atFolder : {false, true}) {
      if (atFolder && name != "link") continue;
      const std::string runId = name + (atFolder ? "-dir" : "");
      std::vector<std::string> told;
      RunLogs watched(appData, [&](const std::string&, const std::string& reason) { told.push_back(reason); });
      if (atFolder) {
        fs::create_symlink(runs + "/elsewhere", file(runId));
      } else {
        fs::create_directories(file(runId));
        plant(segment(runId));
      }
      auto log = watched.open(runId);
      ASSERT_TRUE(log);
      (*log)->open();
      (*log)->append("stdout", "lost");
      (*log)->flush();
      ASSERT_TRUE((*log)->failure()) << runId;
      EXPECT_THAT(*(*log)->failure(), ::testing::StartsWith("Could not write " + file(runId))) << runId;
      EXPECT_THAT(told, ElementsAre(*(*log)->failure())) << runId;
      EXPECT_EQ(watched.finish(runId), (*log)->failure()) << "told again at the end";
    }
  }
  EXPECT_EQ(slurp(runs + "/target.txt"), "kept");
  EXPECT_TRUE(fs::is_empty(runs + "/elsewhere"));
}

// A record cut short, by a full disk (here a file-size limit in a child
// process) or by a crash: the log ends with its last whole record, and the
// next record starts on a line of its own.
TEST_F(RunLogTest, RecordsStayWholeWhenAWriteIsCutShort) {
  constexpr rlim_t kLimit = 100'037;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(2);
    RunLogs full(appData);
    auto log = full.open("full");
    if (!log) ::_exit(3);
    for (int i = 0; i < 5000 && !(*log)->failure(); ++i)
      (*log)->append("stdout", std::to_string(i) + std::string(90, '.'));
    (*log)->flush();
    ::_exit((*log)->failure() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";

  const std::string cut = slurp(segment("full"));
  ASSERT_FALSE(cut.empty());
  EXPECT_LE(cut.size(), kLimit);
  EXPECT_EQ(cut.back(), '\n');

  // A crash mid-record, in the file an earlier version wrote.
  spit(appData + "/runs/torn.log", "1765000000000\tstdout\twhole\n1765000000001\tstdout\t12");
  for (const std::string runId : {"full", "torn"}) {
    ASSERT_TRUE(logs.append(runId, "info", "after")) << runId;
    const auto all = records(runId);
    ASSERT_GE(all.size(), 2u) << runId;
    EXPECT_EQ(all.back().source, "app-info") << runId;
    EXPECT_EQ(all.back().text, "after") << runId;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
      EXPECT_EQ(all[i].source, "stdout") << runId << " " << i;
      if (runId == "full") {
        EXPECT_EQ(all[i].text, std::to_string(i) + std::string(90, '.')) << i;
      }
    }
  }
  EXPECT_EQ(records("torn").at(1).text, "12");
}

// A disk that fills while a child prints (here: a file-size limit on this
// process, which makes the reader's writes fail as a full disk would): the
// run is told at once, from the writing thread, and every line still reaches
// the page.
TEST_F(RunLogTest, ARunIsToldAsSoonAsItsLogLosesLines) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> lost;
  RunLogs watched(appData, [&](const std::string& runId, const std::string& reason) {
    std::lock_guard lock(mutex);
    lost.emplace_back(runId, reason);
  });
  const auto sink = std::make_shared<RecordingSink>();
  Procs procs(sink);
  const auto log = watched.open("full");
  ASSERT_TRUE(log) << log.error();
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 200'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = procs.run_process("p", "seq 1 100000", std::nullopt, std::nullopt, *log).ok();
  const bool exited = started && sink->wait_exit("p");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_TRUE(exited);
  EXPECT_EQ(sink->lines("p").size(), 100000u);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, "full");
    EXPECT_THAT(lost[0].second, ::testing::StartsWith("Could not write " + segment("full") + ": "));
  }
  EXPECT_EQ(watched.finish("full"), lost[0].second);
}

TEST_F(RunLogTest, MissingFileFailsToRead) {
  const auto window = reader.read(file("none"), 0, 10);
  ASSERT_FALSE(window);
  EXPECT_THAT(window.error(), ::testing::StartsWith("Could not read "));
}

}  // namespace
}  // namespace vexa::runner
