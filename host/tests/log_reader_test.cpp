// Reading run logs back in windows and searching them, on real files: big,
// growing, replaced, removed, and holding what no well-behaved child prints.
#include "runner/log_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runner/log_lines.hpp"
#include "runner/log_search.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1'765'000'000'000;

// Records [first, first + count): "line {i}" on stdout, lines of uneven length.
std::string records(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = first; i < first + count; ++i) {
    out += std::to_string(kStart + static_cast<std::int64_t>(i)) + "\tstdout\tline " +
           std::to_string(i) + std::string(i % 7, '.') + "\n";
  }
  return out;
}

std::string text_of(std::size_t i) { return "line " + std::to_string(i) + std::string(i % 7, '.'); }

void append(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::vector<std::string> texts(const LogWindow& window) {
  std::vector<std::string> out;
  for (const auto& r : window.records) out.push_back(r.text);
  return out;
}

class LogReaderTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir / "run.log";
  RunLogReader reader;

  LogWindow read(std::size_t from, std::size_t count, const std::string& path = "") {
    const auto window = reader.read(path.empty() ? file : path, from, count);
    EXPECT_TRUE(window) << window.error();
    return window ? *window : LogWindow{};
  }
};

TEST_F(LogReaderTest, AnyWindowOfAMillionRecordsIsTheRightOne) {
  constexpr std::size_t kTotal = 1'000'000;
  spit(file, records(0, kTotal));
  struct Case {
    std::size_t from, count, expected;
  };
  for (const Case c : std::vector<Case>{{0, 3, 3},
                                        {1023, 3, 3},  // across the first indexed offset
                                        {500'000, 200, 200},
                                        {kTotal - 2, 10, 2},
                                        {kTotal, 5, 0},
                                        {kTotal + 7, 5, 0},
                                        {5, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.from << "+" << c.count);
    const auto window = read(c.from, c.count);
    EXPECT_EQ(window.total, kTotal);
    ASSERT_EQ(window.records.size(), c.expected);
    for (std::size_t i = 0; i < c.expected; ++i) {
      EXPECT_EQ(window.records[i].text, text_of(c.from + i));
      EXPECT_EQ(window.records[i].ms, kStart + static_cast<std::int64_t>(c.from + i));
      EXPECT_EQ(window.records[i].source, "stdout");
    }
  }
}

TEST_F(LogReaderTest, AGrowingFileIsReadToItsLastWholeRecord) {
  spit(file, records(0, 3000));
  EXPECT_EQ(read(2999, 5).total, 3000u);
  // A record half written is not there yet, then is once its line feed comes.
  const std::string next = records(3000, 1);
  append(file, records(3000, 0) + next.substr(0, 10));
  auto window = read(2999, 5);
  EXPECT_EQ(window.total, 3000u);
  EXPECT_THAT(texts(window), ElementsAre(text_of(2999)));
  append(file, next.substr(10) + records(3001, 2000));
  window = read(2999, 5);
  EXPECT_EQ(window.total, 5001u);
  EXPECT_THAT(texts(window), ElementsAre(text_of(2999), text_of(3000), text_of(3001), text_of(3002),
                                         text_of(3003)));
  EXPECT_THAT(texts(read(5000, 5)), ElementsAre(text_of(5000)));
}

TEST_F(LogReaderTest, AFileReplacedShrunkOrRewrittenIsIndexedAgain) {
  spit(file, records(0, 5000));
  ASSERT_EQ(read(4000, 1).total, 5000u);

  // Replaced by another file (a new inode) with other records.
  spit(dir / "other", records(100, 2500));
  fs::rename(dir / "other", file);
  auto window = read(2048, 1);
  EXPECT_EQ(window.total, 2500u);
  EXPECT_THAT(texts(window), ElementsAre(text_of(2148)));

  // Cut short in place.
  fs::resize_file(file, records(100, 1500).size());
  window = read(1499, 2);
  EXPECT_EQ(window.total, 1500u);
  EXPECT_THAT(texts(window), ElementsAre(text_of(1599)));

  // Rewritten in place, larger, its line feeds elsewhere.
  spit(file, std::string(records(100, 1500).size() - 2, 'x') + "\n" + records(0, 2000));
  window = read(1, 2);
  EXPECT_EQ(window.total, 2001u);
  EXPECT_THAT(texts(window), ElementsAre(text_of(0), text_of(1)));
}

TEST_F(LogReaderTest, ManyFilesAreReadWithBoundedIndexes) {
  RunLogReader small(2);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t n = 1; n <= 4; ++n) {
      const std::string path = dir / ("f" + std::to_string(n));
      if (round == 0) spit(path, records(0, n * 1500));
      const auto window = small.read(path, n * 1500 - 1, 5);
      ASSERT_TRUE(window);
      EXPECT_EQ(window->total, n * 1500);
      EXPECT_THAT(texts(*window), ElementsAre(text_of(n * 1500 - 1)));
    }
  }
}

TEST_F(LogReaderTest, LinesThatAreNoRecordKeepTheirPlace) {
  spit(file, "hand written\n" + records(1, 1) + "\n");
  const auto window = read(0, 10);
  ASSERT_EQ(window.total, 3u);
  EXPECT_THAT(texts(window), ElementsAre("hand written", text_of(1), ""));
  EXPECT_EQ(window.records[0].source, "");
}

TEST_F(LogReaderTest, AFileRemovedOrUnreadableWhileShownFailsToRead) {
  spit(file, records(0, 2000));
  ASSERT_EQ(read(0, 1).total, 2000u);
  fs::remove(file);
  for (int i = 0; i < 2; ++i) {
    const auto window = reader.read(file, 0, 10);
    ASSERT_FALSE(window);
    EXPECT_THAT(window.error(), StartsWith("Could not read " + file + ": "));
    const auto found = search_run_log(file, {"line", false, false});
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error(), StartsWith("Could not read " + file + ": "));
    // Unreadable even for root: a folder where the file was.
    fs::create_directory(file);
  }
}

// A 10 MB record, binary bytes and invalid UTF-8 read back byte for byte and
// are searched like any other text.
TEST_F(LogReaderTest, HugeAndBinaryRecordsReadBackWholeAndAreSearched) {
  const std::string huge = std::string(10 * 1024 * 1024, 'h') + "needle";
  const std::string binary("\x01\x02\xFF\xFE\x00\x7F bin", 12);
  spit(file, records(0, 1) + std::to_string(kStart) + "\tstdout\t" + huge + "\n" +
                 std::to_string(kStart) + "\tstderr\t" + binary + "\n" + records(3, 1));
  const auto window = read(0, 10);
  ASSERT_EQ(window.total, 4u);
  EXPECT_EQ(window.records[1].text.size(), huge.size());
  EXPECT_EQ(window.records[1].text, huge);
  EXPECT_EQ(window.records[2].text, binary);
  EXPECT_EQ(window.records[3].text, text_of(3));

  const auto found = [&](const std::string& text) {
    const auto result = search_run_log(file, {text, false, true});
    EXPECT_TRUE(result) << result.error();
    return result ? result->matches : std::vector<std::size_t>{};
  };
  EXPECT_THAT(found("needle"), ElementsAre(1));
  EXPECT_THAT(found(" bin"), ElementsAre(2));
  EXPECT_THAT(found("line"), ElementsAre(0, 3));
}

class LogSearchTest : public LogReaderTest {
 protected:
  // Records whose texts are the given lines.
  void write(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += std::to_string(kStart) + "\tstdout\t" + line + "\n";
    spit(file, out);
  }

  Result<LogMatches> search(const std::string& text, bool regex = false, bool caseSensitive = false,
                            std::size_t max = kMaxLogMatches) {
    return search_run_log(file, {text, regex, caseSensitive}, max);
  }
};

TEST_F(LogSearchTest, FindsRecordsByTextPlainOrPattern) {
  write({"Server started on port 3000", "\x1b[31mERR\x1b[0mOR: connection refused",
         "warning: deprecated", "error again, \x1b]0;title\x07with a title", "a.b literal dot",
         "axb any character",
         "\xC3\x89T\xC3\x89 caf\xC3\xA9",  // ÉTÉ café
         "stdout"});
  struct Case {
    std::string text;
    bool regex, caseSensitive;
    std::vector<std::size_t> matches;
  };
  const std::vector<Case> cases = {
      {"error", false, false, {1, 3}},  // escapes removed before matching
      {"ERROR", false, true, {1}},     {"31m", false, false, {}},
      {"title", false, false, {3}},   // a window title is no text
      {"stdout", false, false, {7}},  // the source is not searched
      {"a.b", false, false, {4}},     // plain text is no pattern
      {"a.b", true, false, {4, 5}},    {"^(error|warning)\\b", true, false, {1, 2, 3}},
      {"port \\d+$", true, true, {0}}, {"été", false, false, {6}},  // case folds beyond ASCII
      {"CAFÉ", false, false, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.regex ? " regex" : "") + (c.caseSensitive ? " case" : ""));
    const auto found = search(c.text, c.regex, c.caseSensitive);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->total, 8u);
    EXPECT_THAT(found->matches, ElementsAreArray(c.matches));
    EXPECT_FALSE(found->truncated);
  }
}

TEST_F(LogSearchTest, InvalidOrRunawayPatternsFail) {
  write({std::string(40, 'a') + "!"});
  const auto invalid = search("(unclosed", true);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid regular expression: missing closing parenthesis");
  EXPECT_TRUE(search("(unclosed", false)) << "plain text is never a pattern";

  const auto runaway = search("(a+)+$", true);
  ASSERT_FALSE(runaway);
  EXPECT_THAT(runaway.error(), StartsWith("The regular expression is too costly: "));
}

// Each of these lines costs a backtracking pattern far below the bound of one
// record, but the whole search has a budget: it ends instead of running on
// for hours, while a sane pattern still goes through every line.
TEST_F(LogSearchTest, AWholeSearchHasABudgetOfSteps) {
  write(std::vector<std::string>(20'000, std::string(29, 'a') + "b"));
  const auto runaway = search("(a|aa)+$", true);
  ASSERT_FALSE(runaway);
  EXPECT_THAT(runaway.error(), StartsWith("The regular expression is too costly: "));

  const auto sane = search("a+b$", true);
  ASSERT_TRUE(sane) << sane.error();
  EXPECT_EQ(sane->matches.size(), 20'000u);
}

TEST_F(LogSearchTest, AStoppedSearchEndsSayingItWasReplaced) {
  write({"one", "two"});
  std::stop_source stop;
  stop.request_stop();
  const auto stopped = search_run_log(file, {"one", false, false}, kMaxLogMatches, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "The search was replaced by a newer one");
}

// A run's folder whose oldest segments were dropped: matches are counted from
// the first record kept, as a read counts them, and the answer says how many
// records were dropped before it, also when a segment goes between the
// listing of the folder and its reading.
TEST_F(LogSearchTest, CountsFromTheFirstRecordKeptAndSaysHowManyWereDropped) {
  const fs::path run = dir / "run";
  fs::create_directories(run);
  spit(run / segment_name(100), records(100, 10));
  spit(run / segment_name(110), records(110, 10));
  const auto found = search_run_log(run, {"line 112", false, true});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->dropped, 100u);
  EXPECT_EQ(found->total, 20u);
  EXPECT_THAT(found->matches, ElementsAre(12));
  const auto window = reader.read(run, found->matches[0], 1);
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->dropped, found->dropped);
  EXPECT_THAT(texts(*window), ElementsAre(text_of(112)));

  // Listed but gone when opened (a link to nowhere reads as a dropped segment).
  fs::remove(run / segment_name(100));
  fs::create_symlink("gone", run / segment_name(100));
  const auto later = search_run_log(run, {"line 112", false, true});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->dropped, 110u);
  EXPECT_EQ(later->total, 10u);
  EXPECT_THAT(later->matches, ElementsAre(2));
}

TEST_F(LogSearchTest, MatchesStopAtTheCapButTheTotalCountsOn) {
  spit(file, records(0, 3000) + "1765000000000\tstdout\tline half");
  const auto found = search("line", false, false, 1000);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->total, 3000u);
  EXPECT_TRUE(found->truncated);
  ASSERT_EQ(found->matches.size(), 1000u);
  EXPECT_EQ(found->matches.front(), 0u);
  EXPECT_EQ(found->matches.back(), 999u);

  const auto all = search("line 2999");
  ASSERT_TRUE(all);
  EXPECT_THAT(all->matches, ElementsAre(2999));
  EXPECT_FALSE(all->truncated);
  EXPECT_THAT(search("half")->matches, ElementsAre()) << "a half-written record is not there";
}

}  // namespace
}  // namespace vexa::runner
