// Copying and saving a run's log through the window shell: the text is built
// on a worker, the clipboard and the save dialog are the shell's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/services.hpp"
#include "app_support.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;
using vexa::testing::FakeShell;
using vexa::testing::kPatience;
using vexa::testing::slurp;
using vexa::testing::spit;
using vexa::testing::TempDir;

// Each test gets a fresh temporary folder as the shell's data root, holding run-1's log: one
// record whose text is wrapped in escape codes, so a copy that strips them yields "bold text\n".
class LogServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.dataRoot = dir.str();
    std::filesystem::create_directories(dir / "dev.vexa.home/runs");
    spit(dir / "dev.vexa.home/runs/run-1.log", "1797152707042\tstdout\t\x1b[1mbold\x1b[0m text\n");
  }

  // The one answer, which may come from another thread.
  Result<json> answer(std::string_view name, const json& args) {
    // The promise is held by a shared_ptr that the callback captures by value, so it stays alive
    // if the reply comes from another thread, or comes after this method has already given up
    // waiting.
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto future = promise->get_future();
    // A false from dispatch is logged as a test failure, but the wait still runs; with no reply it
    // ends after kPatience as the "no answer" error.
    EXPECT_TRUE(
        services.dispatch(name, args, [promise](Result<json> r) { promise->set_value(r); }));
    if (future.wait_for(kPatience) != std::future_status::ready) return Error{"no answer"};
    return future.get();
  }

  TempDir dir;
  FakeShell shell;
  // Members are built in the order they are declared, so shell exists before Services takes it and
  // is destroyed after it.
  Services services{shell};
};

TEST_F(LogServicesTest, CopyPutsThePlainTextOnTheClipboard) {
  // A successful copy answers null. The clipboard gets only the record's text, with no time, no
  // source and no escape codes.
  EXPECT_EQ(*answer("copy_run_log", {{"runId", "run-1"}, {"times", false}}), json(nullptr));
  EXPECT_EQ(shell.clipboard, "bold text\n");
  const auto missing = answer("copy_run_log", {{"runId", "run-2"}, {"times", false}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), ::testing::StartsWith("Could not read "));
  // A runId that climbs out of the runs folder is refused, and the clipboard keeps the text from
  // the earlier copy.
  EXPECT_FALSE(answer("copy_run_log", {{"runId", "../x"}, {"times", false}}));
  EXPECT_EQ(shell.clipboard, "bold text\n");
}

// The page names its budget: a log whose first lines were dropped says so
// first, on the clipboard and in the saved file.
TEST_F(LogServicesTest, ALogWithDroppedLinesIsCopiedAndSavedSayingSo) {
  std::filesystem::create_directories(dir / "dev.vexa.home/runs/run-3");
  // The segment's name marks the records dropped before it, which the note below counts as 2,500
  // lines, written with a thousands separator.
  spit(dir / "dev.vexa.home/runs/run-3/000000002500.log", "1797152707042\tstdout\tkept\n");
  const std::string note = "The first 2,500 lines were dropped to keep run logs within 500 MB.\n";
  const json args = {{"runId", "run-3"}, {"times", false}, {"budgetMb", 500}};
  EXPECT_EQ(*answer("copy_run_log", args), json(nullptr));
  EXPECT_EQ(shell.clipboard, note + "kept\n");
  shell.picked = dir / "saved.log";
  json save = args;
  save["name"] = "a.log";
  EXPECT_EQ(*answer("save_run_log", save), json(*shell.picked));
  EXPECT_EQ(slurp(*shell.picked), note + "kept\n");
  // The same log with a negative budget is refused outright rather than copied without a note.
  EXPECT_FALSE(answer("copy_run_log", {{"runId", "run-3"}, {"times", false}, {"budgetMb", -1}}));
}

TEST_F(LogServicesTest, SaveWritesWhereTheDialogSaysWithASafeSuggestedName) {
  const std::string target = dir / "saved.log";
  // Cancelled: nothing written.
  EXPECT_EQ(*answer("save_run_log", {{"runId", "run-1"}, {"times", false}, {"name", "a.log"}}),
            json(nullptr));
  shell.picked = target;
  EXPECT_EQ(*answer("save_run_log", {{"runId", "run-1"}, {"times", false}, {"name", "a.log"}}),
            json(target));
  EXPECT_EQ(slurp(target), "bold text\n");

  struct Case {
    std::string wanted, suggested;
  };
  // Each wanted name becomes the dialog's suggestion: path parts and control bytes become spaces,
  // a bare ".." or an empty name falls back to "run.log", an invalid byte is replaced, and 300
  // characters are cut to 200.
  for (const auto& c :
       std::vector<Case>{{"Shop Front 2026-12-13 09.05.log", "Shop Front 2026-12-13 09.05.log"},
                         {"../../etc/passwd", "etc passwd"},
                         {"api/web\n\x01" "build.log", "api web build.log"},
                         {"..", "run.log"},
                         {"", "run.log"},
                         {"bad \xFF.log", "bad \xEF\xBF\xBD.log"},
                         {std::string(300, 'x'), std::string(200, 'x')}}) {
    SCOPED_TRACE(c.wanted);
    ASSERT_TRUE(answer("save_run_log", {{"runId", "run-1"}, {"times", false}, {"name", c.wanted}}));
    ASSERT_TRUE(shell.picks.back().save);
    EXPECT_EQ(shell.picks.back().name, c.suggested);
  }
}

TEST_F(LogServicesTest, TextTheBrowserMadeIsCopiedAndSavedAsGiven) {
  // Text sent by the page is used as given. Only the invalid byte in the last line is replaced, as
  // the copy below shows.
  const std::string text = "api \xE2\x94\x82 up\nweb \xE2\x94\x82 bad \xFF\n";
  const std::string fixed = "api \xE2\x94\x82 up\nweb \xE2\x94\x82 bad \xEF\xBF\xBD\n";
  EXPECT_EQ(*answer("copy_text", {{"text", text}}), json(nullptr));
  EXPECT_EQ(shell.clipboard, fixed);

  const std::string target = dir / "all.log";
  // A cancelled save answers null and creates no file, yet the dialog was still offered the name
  // with its "../" removed.
  EXPECT_EQ(*answer("save_text", {{"text", "a\n"}, {"name", "../All output.log"}}), json(nullptr));
  EXPECT_EQ(shell.picks.back().name, "All output.log");
  EXPECT_FALSE(std::filesystem::exists(target));
  shell.picked = target;
  EXPECT_EQ(*answer("save_text", {{"text", "a\nb\n"}, {"name", "x.log"}}), json(target));
  EXPECT_EQ(slurp(target), "a\nb\n");
  // A save_text call with no text field fails.
  EXPECT_FALSE(answer("save_text", {{"name", "x.log"}}));
}

}  // namespace
}  // namespace vexa::app
