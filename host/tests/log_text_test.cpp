// A run's log as plain text for the clipboard and for a saved file, on real
// files: times, escapes, bytes that are no text, and saves that fail.
#include "runner/log_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "runner/files.hpp"
#include "runner/log_lines.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using ::testing::StartsWith;
using vexa::testing::ScopedEnv;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

class LogTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ::tzset(); }
  void TearDown() override { ::tzset(); }

  TempDir dir;
  ScopedEnv tz{"TZ", "UTC"};
  std::string log = dir / "run.log";
};

TEST_F(LogTextTest, TextIsPlainWithTimesWhenAsked) {
  // 2026-12-13 09:05:07.042 UTC, then a record 1 s and 958 ms later.
  spit(log,
       "1797152707042\tapp-cmd\t$ npm start\n"
       "1797152709000\tstdout\t\x1b[32mready\x1b[0m on \x1b]8;;http://x\x1b\\port\x1b]8;;\x1b\\ "
       "3000\n"
       "1797152709000\tstderr\tbad \xFF byte\n"
       "not a record\n"
       "1797152709001\tstdout\thalf");
  const auto plain = run_log_text(log, {});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, "$ npm start\nready on port 3000\nbad \xEF\xBF\xBD byte\nnot a record\n");
  const auto timed = run_log_text(log, {.times = true, .budgetMb = {}});
  ASSERT_TRUE(timed);
  EXPECT_EQ(*timed,
            "09:05:07.042 $ npm start\n"
            "09:05:09.000 ready on port 3000\n"
            "09:05:09.000 bad \xEF\xBF\xBD byte\n"
            "not a record\n");

  const std::string target = dir / "saved.log";
  ASSERT_TRUE(save_run_log_text(log, target, {.times = true, .budgetMb = {}}));
  EXPECT_EQ(slurp(target), *timed);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "no temporary file left";
}

// A run whose first records were dropped to keep the budget: the copied or
// saved text says so in its first line, in the words the log view uses.
TEST_F(LogTextTest, ALogWhoseFirstRecordsWereDroppedSaysSoFirst) {
  struct Case {
    std::uint64_t dropped;
    std::optional<std::uint64_t> budgetMb;
    std::string first;  // the note, if any
  };
  const std::vector<Case> cases = {
      {1, 500, "The first line was dropped to keep run logs within 500 MB.\n"},
      {1'234'567, 1024,
       "The first 1,234,567 lines were dropped to keep run logs within 1,024 MB.\n"},
      {0, 500, ""},
      {1'000, std::nullopt, ""},  // no budget named: no note
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    const fs::path run = dir / ("run-" + std::to_string(c.dropped));
    fs::create_directories(run);
    spit(run / segment_name(c.dropped), "1797152707042\tstdout\tkept\n");
    spit(run / segment_name(c.dropped + 1), "1797152707043\tstdout\tnewest\n");
    const LogTextOptions options{.budgetMb = c.budgetMb};
    const auto text = run_log_text(run, options);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.first + "kept\nnewest\n");
    const std::string target = dir / "saved.log";
    ASSERT_TRUE(save_run_log_text(run, target, options));
    EXPECT_EQ(slurp(target), *text);
  }
  // Only an empty newest segment is left: the note is all there is.
  const fs::path run = dir / "emptied";
  fs::create_directories(run);
  spit(run / segment_name(40), "");
  EXPECT_EQ(*run_log_text(run, {.budgetMb = 8}),
            "The first 40 lines were dropped to keep run logs within 8 MB.\n");
}

// The clipboard cannot take any length: a text past the limit is refused
// with a clear reason instead of being cut short.
TEST_F(LogTextTest, TextPastTheCopyLimitIsRefused) {
  spit(log, "1797152707042\tstdout\tfirst\n1797152707043\tstdout\tsecond\n");
  EXPECT_EQ(*run_log_text(log, {}, 13), "first\nsecond\n");
  const auto refused = run_log_text(log, {}, 12);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This log is too large to copy (over 12 bytes): save it to a file instead");
  EXPECT_EQ(kMaxCopyBytes, std::size_t{1} << 30);
}

TEST_F(LogTextTest, AFailedSaveLeavesTheTargetAsItWasAndNoOtherFile) {
  // A log larger than the largest file this process may write: the write fails midway.
  std::string big;
  for (int i = 0; i < 40'000; ++i) big += "1797152707042\tstdout\tline " + std::to_string(i) + "\n";
  spit(log, big);
  const std::string target = dir / "saved.log";
  spit(target, "before");
  {
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto saved = save_run_log_text(log, target, {});
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), StartsWith("Could not write " + target + ".tmp"));
  }
  EXPECT_EQ(slurp(target), "before");

  // The log gone, or the folder missing: nothing written either.
  const auto missing = save_run_log_text(dir / "none.log", target, {});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("Could not read "));
  EXPECT_FALSE(save_run_log_text(log, target + "/under/a/file.log", {}));
  EXPECT_EQ(slurp(target), "before");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// "Save log..." and the data file share one way of replacing a file; each
// case holds for both.
struct Writer {
  const char* label;
  Status (*write)(const std::string& log, const std::string& target);
};

class ReplacingTest : public LogTextTest, public ::testing::WithParamInterface<Writer> {
 protected:
  void SetUp() override {
    LogTextTest::SetUp();
    spit(log, "1797152707042\tstdout\tnew\n");
  }
  Status write(const std::string& target) { return GetParam().write(log, target); }
};

TEST_P(ReplacingTest, KeepsModeLinksAndLongNamesAndClearsLeftovers) {
  // What a killed write left beside the file: removed.
  const std::string target = dir / "build.log";
  spit(target, "old");
  ::chmod(target.c_str(), 0664);
  spit(target + ".tmpAb12Cd", "secret leftover");
  ASSERT_TRUE(write(target));
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(vexa::testing::mode_of(target), 0664u) << "the mode is kept";
  EXPECT_FALSE(fs::exists(target + ".tmpAb12Cd"));

  // A name as long as a folder allows.
  const std::string longName = dir / (std::string(250, 'n') + ".log");
  ASSERT_TRUE(write(longName)) << write(longName).error();
  EXPECT_EQ(slurp(longName), "new\n");

  // Another hard link sees the new text; a chosen link stays a link.
  const std::string other = dir / "other-name.log";
  fs::create_hard_link(target, other);
  spit(target, "old");
  ASSERT_TRUE(write(target));
  EXPECT_EQ(slurp(other), "new\n");
  EXPECT_EQ(fs::hard_link_count(target), 2u);
  const std::string link = dir / "link.log";
  fs::create_symlink("link-target.log", link);
  ASSERT_TRUE(write(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(dir / "link-target.log"), "new\n");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 6u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    BothWriters, ReplacingTest,
    ::testing::Values(
        Writer{"SaveLog",
               [](const std::string& log, const std::string& target) {
                 return save_run_log_text(log, target, {});
               }},
        Writer{"TextFile",
               [](const std::string&, const std::string& target) {
                 return write_text_file(target, "new\n");
               }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vexa::runner
