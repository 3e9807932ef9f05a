// One host per data folder: the lock, the call to the running host, and
// folders that never block each other.
#include "app/instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "support.hpp"

namespace vexa::app {
namespace {

using vexa::testing::TempDir;
namespace fs = std::filesystem;

// Every entry of a folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto size = entry.is_regular_file() ? entry.file_size() : 0;
    entries[entry.path().string()] = {size, fs::last_write_time(entry.path())};
  }
  return entries;
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(DataFolder, ASecondStartRaisesTheFirstAndWritesNothing) {
  TempDir root;
  // Longer than a socket address may be.
  const fs::path folder = root.path() / std::string(120, 'd') / "dev.vexa.home";
  std::atomic<int> raised = 0;
  ASSERT_EQ(claim_data_folder(folder.string(), [&] { ++raised; }), Claim::kHeld);
  const auto before = snapshot(folder);
  EXPECT_EQ(claim_data_folder(folder.string(), [] {}), Claim::kRaised);
  EXPECT_EQ(claim_data_folder(folder.string(), [] {}), Claim::kRaised);
  EXPECT_TRUE(eventually([&] { return raised == 2; })) << raised;
  EXPECT_EQ(snapshot(folder), before);
}

TEST(DataFolder, DifferentFoldersNeverBlockEachOther) {
  TempDir root;
  for (const char* home : {"one", "two", "three"}) {
    EXPECT_EQ(
        claim_data_folder((root.path() / home / ".local/share/dev.vexa.home").string(), [] {}),
        Claim::kHeld)
        << home;
  }
}

TEST(DataFolder, AHolderThatDoesNotAnswerIsReportedNotWaitedFor) {
  TempDir root;
  const fs::path folder = root.path() / "data";
  fs::create_directories(folder);
  // Another process's lock, with no host listening behind it.
  const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::flock(lock, LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  ASSERT_TRUE(eventually([&] {
    const int probe = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    const bool busy = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    return busy;
  }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(claim_data_folder(folder.string(), [] {}), Claim::kUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(lock);
  // The lock goes with the process that held it.
  EXPECT_EQ(claim_data_folder(folder.string(), [] {}), Claim::kHeld);
}

}  // namespace
}  // namespace vexa::app
