// The commands through Commands::dispatch: argument decoding, results
// as JSON, and wait_for_port answering through the main loop.
#include "app/commands.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/args.hpp"
#include "app_support.hpp"
#include "support.hpp"

namespace vexa::app {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::json;
using vexa::testing::kPatience;
using vexa::testing::PostedTasks;
using vexa::testing::RecordingSink;
using vexa::testing::ScopedEnv;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

// What one dispatch did: whether the name was known, and every answer.
struct Call {
  bool known = false;
  // The reply callback holds a copy of this pointer, so the vector outlives the Call that made it,
  // and every copy of a Call sees answers that arrive later.
  std::shared_ptr<std::vector<Result<json>>> answers =
      std::make_shared<std::vector<Result<json>>>();
};

// Each test gets a fresh temporary HOME, a plain /bin/sh as SHELL, and a PostedTasks loop standing
// in for the main loop. Commands is given that loop's poster, so any answer it posts runs only
// when the test calls run_one or run_all.
class CommandsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every process group is killed first, so waiting for each started procId's exit in the sink
    // returns quickly instead of waiting out a long script.
    procs.kill_all();
    for (const auto& procId : started) EXPECT_TRUE(sink->wait_exit(procId));
  }

  // Dispatches without running the main loop, so only answers given before dispatch returns are
  // recorded at once. The rest arrive when the test drains mainLoop.
  Call call(std::string_view name, const json& args) {
    Call c;
    // Copying the shared pointer lets the lambda capture the vector rather than the local Call,
    // which is moved out on return.
    auto answers = c.answers;
    c.known = commands.dispatch(name, args,
                                [answers](Result<json> r) { answers->push_back(std::move(r)); });
    return c;
  }

  // The one answer of a command, through the main loop when a worker gives it.
  Result<json> answer(std::string_view name, const json& args) {
    const Call c = call(name, args);
    EXPECT_TRUE(c.known) << name;
    // Works for answers given at once and for answers posted to the loop. It stops once run_one
    // reports false, and the size check below then catches a missing answer.
    while (c.answers->empty() && mainLoop.run_one()) {
    }
    // Both no answer and a second answer count as failures, since a command must reply exactly
    // once.
    if (c.answers->size() != 1) {
      ADD_FAILURE() << name << " answered " << c.answers->size() << " times";
      return Error{"no single answer"};
    }
    return c.answers->front();
  }

  // The one answer of a command that answers through the main loop: none
  // before dispatch returns. The main loop runs what is posted until it comes.
  Result<json> later(std::string_view name, const json& args) {
    const Call c = call(name, args);
    EXPECT_TRUE(c.known) << name;
    // Requires that dispatch gave no answer before returning, which is what tells a worker or
    // posted answer from a synchronous one.
    EXPECT_THAT(*c.answers, IsEmpty()) << name << " answered on the main thread";
    // run_one returning false means nothing more was posted, so an answer that never comes ends
    // the loop instead of hanging it.
    bool posted = true;
    while (c.answers->empty() && posted) posted = mainLoop.run_one();
    EXPECT_TRUE(posted) << name << ": the answer was never posted";
    return c.answers->empty() ? Result<json>(Error{"no answer"}) : c.answers->front();
  }

  TempDir home;
  // Members start in declaration order, so home exists before HOME points at it. commands is built
  // after procs, appData and mainLoop, and is destroyed before them.
  ScopedEnv homeEnv{"HOME", home.str()};
  ScopedEnv shellEnv{"SHELL", "/bin/sh"};
  // The app data directory lies inside the temporary home, so the emptiness check on home also
  // catches anything a refused call wrote under app data.
  std::string appData = home / "data/dev.vexa.home";
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  runner::Procs procs{sink};
  PostedTasks mainLoop;
  Commands commands{procs, appData, mainLoop.poster()};
  // Tests push a procId here before launching it, so TearDown waits for its exit even if an
  // assertion ends the test early.
  std::vector<std::string> started;
};

TEST_F(CommandsTest, RefusesBadArgumentsNamingCommandAndKeyAndRunsNothing) {
  struct Case {
    const char* command;
    json args;
    const char* key;  // empty when the argument object itself is wrong
  };
  // If any refused run_process ran anyway, the child would create $HOME/ran and stay alive 30
  // seconds. The file check and the groups check below would then see it.
  const std::string script = "touch \"$HOME/ran\"; sleep 30";
  // Port cases cover a fraction, a negative number, a string, 70000 (above 65535) and a boolean.
  // Other cases cover a missing timeoutMs, env values that are not strings or are null, env as an
  // array, wrong types for cwd, procId and maxBytes, and the last three pass something other than
  // an object.
  const std::vector<Case> cases = {
      {"wait_for_port", {{"port", 80.5}, {"timeoutMs", 0}}, "port"},
      {"wait_for_port", {{"port", -1}, {"timeoutMs", 0}}, "port"},
      {"wait_for_port", {{"port", "80"}, {"timeoutMs", 0}}, "port"},
      {"wait_for_port", {{"port", 70000}, {"timeoutMs", 0}}, "port"},
      {"wait_for_port", {{"port", true}, {"timeoutMs", 0}}, "port"},
      {"wait_for_port", {{"port", 80}, {"timeoutMs", -1}}, "timeoutMs"},
      {"wait_for_port", {{"port", 80}, {"timeoutMs", 1.5}}, "timeoutMs"},
      {"wait_for_port", {{"port", 80}}, "timeoutMs"},
      {"run_process", {{"procId", "p"}, {"script", script}, {"env", {{"A", 1}}}}, "env"},
      {"run_process",
       {{"procId", "p"}, {"script", script}, {"env", {{"A", "1"}, {"B", nullptr}}}},
       "env"},
      {"run_process", {{"procId", "p"}, {"script", script}, {"env", json::array({"A=1"})}}, "env"},
      {"run_process", {{"procId", "p"}, {"script", script}, {"cwd", 3}}, "cwd"},
      {"run_process", {{"procId", "p"}}, "script"},
      {"run_process", {{"procId", 5}, {"script", script}}, "procId"},
      {"run_process", {{"procId", nullptr}, {"script", script}}, "procId"},
      {"kill_process", json::object(), "procId"},
      {"read_text_file", {{"path", nullptr}}, "path"},
      {"read_text_file", {{"path", "~/w.txt"}, {"maxBytes", -1}}, "maxBytes"},
      {"read_text_file", {{"path", "~/w.txt"}, {"maxBytes", "1"}}, "maxBytes"},
      {"read_text_file", {{"path", "~/w.txt"}, {"maxBytes", 1.5}}, "maxBytes"},
      {"list_folder", json::object(), "path"},
      {"list_folder", {{"path", 3}}, "path"},
      {"git_state", json::object(), "path"},
      {"write_text_file", {{"path", "~/w.txt"}, {"contents", 5}}, "contents"},
      {"write_text_file", {{"path", "~/w.txt"}}, "contents"},
      {"write_text_file", {{"contents", "x"}}, "path"},
      {"scripts_dir", {{"projectId", json::array({"a"})}}, "projectId"},
      {"set_data_file", {{"path", 5}}, "path"},
      {"set_data_file", {{"path", json::object()}}, "path"},
      {"write_text_file", json::array({"~/w.txt", "x"}), ""},
      {"run_process", json("echo"), ""},
      {"wait_for_port", json(5), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const Call result = call(c.command, c.args);
    ASSERT_TRUE(result.known);
    // Every refusal is synchronous: argument errors never go through a worker or the main loop.
    ASSERT_EQ(result.answers->size(), 1u) << "answered at once, exactly once";
    const auto& answer = result.answers->front();
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_THAT(answer.error(), HasSubstr(c.command));
    if (*c.key) {
      // The key must appear in double quotes in the message, as in "port". For the cases that are
      // not objects, only the command name is checked.
      EXPECT_THAT(answer.error(), HasSubstr(std::string("\"") + c.key + "\""));
    }
  }
  // Gives a child that was wrongly started time to show up in the groups, the sink or the home
  // folder before the checks run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_THAT(procs.groups(), IsEmpty());
  EXPECT_EQ(sink->size(), 0u);
  // Nothing was posted, so no refused call reached a worker.
  EXPECT_EQ(mainLoop.posted(), 0u);
  EXPECT_TRUE(fs::is_empty(home.path())) << "a refused call wrote something";
}

TEST_F(CommandsTest, UnknownNamesAreLeftToTheCaller) {
  // Names match exactly: a different case, a trailing space or an empty name are all unknown.
  // pick_path is also not handled here and is left to the caller.
  for (const char* name : {"nope", "Run_process", "run_process ", "", "pick_path"}) {
    const Call c = call(name, json::object());
    EXPECT_FALSE(c.known) << name;
    // An unknown name gets no answer at all, not an error answer.
    EXPECT_THAT(*c.answers, IsEmpty()) << name;
  }
}

TEST_F(CommandsTest, AnswersWithJsonResults) {
  const std::string defaultFile = appData + "/doors.json";
  EXPECT_EQ(*answer("app_data_dir", nullptr), json(appData));
  EXPECT_EQ(*answer("data_file", json::object()), json(defaultFile));
  // The project id becomes a folder name: "my app" maps to scripts/my-app, with the space turned
  // into a hyphen.
  EXPECT_EQ(*answer("scripts_dir", {{"projectId", "my app"}}), json(appData + "/scripts/my-app"));
  // A file that does not exist reads as null, not as an error.
  EXPECT_EQ(*answer("read_text_file", {{"path", "~/w.txt"}}), json(nullptr));
  // Keys the command does not use, such as extra, are ignored rather than refused.
  EXPECT_EQ(*answer("write_text_file", {{"path", "~/w.txt"}, {"contents", "hi"}, {"extra", 1}}),
            json(nullptr));
  EXPECT_EQ(*answer("read_text_file", {{"path", "~/w.txt"}}), json("hi"));
  EXPECT_EQ(*answer("read_text_file", {{"path", "~/w.txt"}, {"maxBytes", nullptr}}), json("hi"));
  // The limit is inclusive: the 2-byte file "hi" passes with maxBytes 2 and fails with maxBytes 1.
  EXPECT_EQ(*answer("read_text_file", {{"path", "~/w.txt"}, {"maxBytes", 2}}), json("hi"));
  EXPECT_EQ(answer("read_text_file", {{"path", "~/w.txt"}, {"maxBytes", 1}}).error(),
            "Could not read " + (home / "w.txt") + ": File too large");
  EXPECT_EQ(*answer("list_folder", {{"path", "~/"}}), json::array({"w.txt"}));
  EXPECT_EQ(*answer("list_folder", {{"path", "~/missing"}}), json(nullptr));
  // A path starting with ~ is resolved against HOME, and the answer is the resolved path that
  // data_file then reports.
  EXPECT_EQ(*answer("set_data_file", {{"path", "~/d.json"}}), json(home / "d.json"));
  EXPECT_EQ(*answer("data_file", json::object()), json(home / "d.json"));
  // A null path and a missing path both reset to doors.json under app data.
  EXPECT_EQ(*answer("set_data_file", {{"path", nullptr}}), json(defaultFile));
  EXPECT_EQ(*answer("set_data_file", json::object()), json(defaultFile));
  // Killing a procId that was never started succeeds with null.
  EXPECT_EQ(*answer("kill_process", {{"procId", "never-started"}}), json(nullptr));

  const auto folder = answer("read_text_file", {{"path", "~/"}});
  ASSERT_FALSE(folder);
  // The error names the path as expanded, keeping the trailing slash from "~/".
  EXPECT_THAT(folder.error(), StartsWith("Could not read " + home.str() + "/: "));
  const auto missing =
      answer("run_process", {{"procId", "m"}, {"script", "true"}, {"cwd", "~/missing"}});
  ASSERT_FALSE(missing);
  // A missing cwd is refused with the expanded folder path, and nothing is started.
  EXPECT_EQ(missing.error(), "Folder not found: " + (home / "missing"));
}

TEST_F(CommandsTest, RunProcessTakesNullForOptionalArguments) {
  started.push_back("ok");
  // Null cwd and env count as absent. The answer is null once the process is started, not its exit
  // status, which arrives later through the sink.
  EXPECT_EQ(
      *answer(
          "run_process",
          {{"procId", "ok"}, {"script", "echo hi; exit 4"}, {"cwd", nullptr}, {"env", nullptr}}),
      json(nullptr));
  started.push_back("env");
  EXPECT_EQ(
      *answer("run_process",
              {{"procId", "env"}, {"script", "echo \"$VEXA_X\""}, {"env", {{"VEXA_X", "y"}}}}),
      json(nullptr));
  const auto exit = sink->wait_exit("ok");
  ASSERT_TRUE(exit);
  // Exit code 4 from the script is what the sink records.
  EXPECT_EQ(exit->code, 4);
  EXPECT_EQ(sink->lines("ok"), std::vector<std::string>{"hi"});
  ASSERT_TRUE(sink->wait_exit("env"));
  EXPECT_EQ(sink->lines("env"), std::vector<std::string>{"y"});
}

// A run's log through the commands: the page's own lines and the child's
// streams land in one file, which reads back in windows on a worker.
TEST_F(CommandsTest, RunLogCommandsKeepAndReadBackARunsLines) {
  const std::string runId = "6f1c2d3e-0000-4000-8000-000000000001";
  // Appending a line answers through the main loop, never before dispatch returns.
  EXPECT_EQ(*later("append_run_log", {{"runId", runId}, {"kind", "cmd"}, {"text", "$ go"}}),
            json(nullptr));
  started.push_back("logged");
  EXPECT_EQ(*answer("run_process",
                    {{"procId", "logged"}, {"script", "echo out; echo err >&2"}, {"runId", runId}}),
            json(nullptr));
  ASSERT_TRUE(sink->wait_exit("logged"));
  // Drains the posted output lines so they are in the log before end_run_log is asked for.
  mainLoop.run_all();
  EXPECT_EQ(*later("end_run_log", {{"runId", runId}}), json(nullptr));

  const auto read = [&](const json& args) { return later("read_run_log", args); };
  const auto all = read({{"runId", runId}, {"from", 0}, {"count", 10}});
  ASSERT_TRUE(all) << all.error();
  // Three records: the "cmd" line plus one line on each stream. No dropped key appears when
  // nothing was dropped.
  EXPECT_EQ((*all)["total"], 3);
  EXPECT_FALSE(all->contains("dropped"));
  ASSERT_EQ((*all)["lines"].size(), 3u);
  // Each line is an array whose element 1 is the kind and element 2 the text. The page's "cmd"
  // kind reads back as "app-cmd".
  EXPECT_EQ((*all)["lines"][0][1], "app-cmd");
  EXPECT_EQ((*all)["lines"][0][2], "$ go");
  // stdout and stderr may interleave in either order, so they are compared as a sorted set.
  std::set<std::string> streams;
  for (size_t i = 1; i < 3; ++i)
    streams.insert((*all)["lines"][i][1].get<std::string>() + " " +
                   (*all)["lines"][i][2].get<std::string>());
  EXPECT_THAT(streams, ::testing::ElementsAre("stderr err", "stdout out"));
  const auto window = read({{"runId", runId}, {"from", 2}, {"count", 5}});
  ASSERT_TRUE(window);
  EXPECT_EQ((*window)["total"], 3);
  // Reading from 2 with count 5 is clipped at the end to one line, while total still reports 3.
  EXPECT_EQ((*window)["lines"].size(), 1u);
  // A run that never logged reads as null, not as an error.
  EXPECT_EQ(*read({{"runId", "never-ran"}, {"from", 0}, {"count", 5}}), json(nullptr));

  EXPECT_EQ(*later("run_log_path", {{"runId", runId}}),
            json(appData + "/runs/" + runId + "/000000000000.log"));
  EXPECT_EQ(*later("prune_run_logs", {{"budgetBytes", 1'000'000}}), json(0));
  EXPECT_EQ(*later("remove_run_logs", {{"runIds", {runId}}}), json(nullptr));
  // After remove_run_logs, the log reads as null, like one that never ran.
  EXPECT_EQ(*read({{"runId", runId}, {"from", 0}, {"count", 5}}), json(nullptr));

  // Each case is refused: an unknown kind, run ids containing a slash or "..", runIds that is not
  // an array, a negative from, and a count of 10'001.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"append_run_log", {{"runId", runId}, {"kind", "shout"}, {"text", "x"}}},
           {"append_run_log", {{"runId", "../up"}, {"kind", "info"}, {"text", "x"}}},
           {"run_process", {{"procId", "bad"}, {"script", "true"}, {"runId", "a/b"}}},
           {"remove_run_logs", {{"runIds", "one"}}},
           {"remove_run_logs", {{"runIds", {"../up"}}}},
           {"read_run_log", {{"runId", runId}, {"from", -1}, {"count", 5}}},
           {"read_run_log", {{"runId", runId}, {"from", 0}, {"count", 10'001}}}}) {
    EXPECT_FALSE(answer(name, args)) << name << " " << args.dump();
  }
  // The refused run_process never started a child.
  EXPECT_FALSE(sink->wait_exit("bad", std::chrono::milliseconds(200))) << "a refused call ran";
}

// A run whose output passes the budget: the first records are dropped as it
// writes, and reading it back says how many, counting the rest from the
// first record kept.
TEST_F(CommandsTest, ARunLogOverItsBudgetReadsBackWhatIsLeftAndHowMuchWasDropped) {
  const std::string runId = "over-budget";
  // Output of seq 1 300000 is about 1.99 MB of stdout alone, close to twice the 1 MiB budget
  // passed here, so records must be dropped while the run writes.
  EXPECT_EQ(*later("prune_run_logs", {{"budgetBytes", 1024 * 1024}}), json(0));
  started.push_back("flood");
  ASSERT_TRUE(
      answer("run_process", {{"procId", "flood"}, {"script", "seq 1 300000"}, {"runId", runId}}));
  ASSERT_TRUE(sink->wait_exit("flood"));
  mainLoop.run_all();
  EXPECT_EQ(*later("end_run_log", {{"runId", runId}}), json(nullptr));
  const auto head = later("read_run_log", {{"runId", runId}, {"from", 0}, {"count", 1}});
  ASSERT_TRUE(head) << head.error();
  const auto dropped = (*head)["dropped"].get<std::size_t>();
  EXPECT_GT(dropped, 0u);
  // Every line seq wrote is either kept or counted as dropped.
  EXPECT_EQ((*head)["total"].get<std::size_t>() + dropped, 300000u);
  // seq counts from 1, so if the first records dropped were 1 through dropped, the first kept line
  // reads dropped+1. For example, with 150000 dropped it reads "150001".
  EXPECT_EQ((*head)["lines"][0][2], std::to_string(dropped + 1));
  // A search counts as the read does, and says from where.
  const auto found =
      later("search_run_log",
            {{"runId", runId}, {"query", "^300000$"}, {"regex", true}, {"caseSensitive", false}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["dropped"], json(dropped));
  EXPECT_EQ((*found)["total"], (*head)["total"]);
  // Match indexes count from the first kept record, so the last line, 300000, sits at index
  // total-1.
  EXPECT_EQ((*found)["matches"], json::array({(*head)["total"].get<std::size_t>() - 1}));
}

// Where a run's log cannot be kept (a folder planted where its file goes),
// the run goes on, the page is told at once, and end_run_log says why. A
// FIFO planted where an earlier version kept the log holds nothing up.
TEST_F(CommandsTest, ALogThatCannotBeOpenedIsToldAtOnceAndWhenTheRunEnds) {
  // The lost-log callback may run on another thread, so access to lost is locked.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> lost;
  // A separate Commands with a callback that receives the run id and the reason its log could not
  // be kept.
  Commands told{procs, appData, mainLoop.poster(),
                [&](const std::string& runId, const std::string& reason) {
                  std::lock_guard lock(mutex);
                  lost.emplace_back(runId, reason);
                }};
  const std::string runs = appData + "/runs";
  // A directory at the log file's path makes the file impossible to open for writing.
  fs::create_directories(runs + "/blocked/000000000000.log");
  // Opening a FIFO for writing blocks until a reader opens it, so run_process must not wait on
  // this path.
  ASSERT_EQ(::mkfifo((runs + "/fifo.log").c_str(), 0600), 0);

  for (const std::string runId : {"blocked", "fifo"}) {
    const std::string procId = "p-" + runId;
    started.push_back(procId);
    // Dispatching on another thread turns a blocked open into a timeout instead of a hung test.
    auto dispatched = std::async(std::launch::async, [&] {
      std::vector<Result<json>> answers;
      told.dispatch("run_process", {{"procId", procId}, {"script", "echo hi"}, {"runId", runId}},
                    [&](Result<json> r) { answers.push_back(std::move(r)); });
      return answers;
    });
    if (dispatched.wait_for(kPatience) != std::future_status::ready) {
      // Let the blocked open go before failing.
      ::close(::open((runs + "/fifo.log").c_str(), O_RDONLY | O_NONBLOCK));
      FAIL() << runId << ": run_process waited on the log's file";
    }
    const auto answers = dispatched.get();
    ASSERT_EQ(answers.size(), 1u);
    // The run still starts and answers null even though its log cannot be kept.
    EXPECT_EQ(*answers[0], json(nullptr)) << runId;
    ASSERT_TRUE(sink->wait_exit(procId));
    EXPECT_EQ(sink->lines(procId), std::vector<std::string>{"hi"});
  }
  mainLoop.run_all();
  {
    std::lock_guard lock(mutex);
    // Only the folder case reports a loss. The FIFO run gives no error.
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, "blocked");
    EXPECT_THAT(lost[0].second,
                StartsWith("Could not write " + runs + "/blocked/000000000000.log: "));
  }
  std::vector<Result<json>> ended;
  for (const std::string runId : {"blocked", "fifo"}) {
    told.dispatch("end_run_log", {{"runId", runId}}, [&](Result<json> r) { ended.push_back(r); });
    // Each end_run_log answers through exactly one posted task.
    ASSERT_TRUE(mainLoop.run_one());
  }
  ASSERT_EQ(ended.size(), 2u);
  // end_run_log repeats the reason the callback was given, and answers null for the run whose log
  // was kept.
  EXPECT_EQ(*ended[0], json(lost[0].second));
  EXPECT_EQ(*ended[1], json(nullptr));
}

// A read or search asked for right after lines were sent sees all of them,
// though the lines are written on the log worker and the answers come from
// other threads.
TEST_F(CommandsTest, ARunLogIsReadAndSearchedAfterTheLinesSentBefore) {
  const std::string runId = "in-order-1";
  // All 2000 appends are dispatched before the read and the search, with no loop run in between.
  // Both must still see every line.
  constexpr int kLines = 2000;
  std::vector<Call> sent;
  for (int i = 0; i < kLines; ++i)
    sent.push_back(
        call("append_run_log",
             {{"runId", runId}, {"kind", "info"}, {"text", "line " + std::to_string(i)}}));
  const Call read = call("read_run_log", {{"runId", runId}, {"from", kLines - 1}, {"count", 1}});
  const Call found = call("search_run_log", {{"runId", runId},
                                             {"query", "line " + std::to_string(kLines - 1)},
                                             {"regex", false},
                                             {"caseSensitive", true}});
  while ((read.answers->empty() || found.answers->empty()) && mainLoop.run_one()) {
  }
  ASSERT_EQ(read.answers->size(), 1u);
  ASSERT_TRUE(read.answers->front()) << read.answers->front().error();
  // A total of 2000 and a match at index 1999 show that the read and the search ran after every
  // append queued before them.
  EXPECT_EQ(read.answers->front()->at("total"), kLines);
  ASSERT_EQ(found.answers->size(), 1u);
  ASSERT_TRUE(found.answers->front()) << found.answers->front().error();
  EXPECT_EQ(found.answers->front()->at("matches"), json({kLines - 1}));
  // Drains the remaining append answers so none is left pending.
  mainLoop.run_all();
}

// Searching a run's log, and reading back bytes no page could hold as they
// are: both answer from a worker, as JSON text that is valid UTF-8.
TEST_F(CommandsTest, RunLogsAreSearchedAndReadBackAsValidText) {
  const std::string runId = "search-1";
  fs::create_directories(appData + "/runs");
  // A log file written directly as runs/<runId>.log, one tab-separated record per line, is read
  // and searched like one the host wrote.
  spit(appData + "/runs/" + runId + ".log",
       "1765000000000\tstdout\tfine\n"
       "1765000000001\tstderr\t\x1b[31mbad\xFF\xC3 byte\x1b[0m\n"
       "1765000000002\tstdout\tFINE again\n");
  const auto worker_answer = [&](std::string_view name, const json& args) {
    return later(name, args);
  };
  const auto search = [&](const std::string& query, bool regex, bool caseSensitive) {
    return worker_answer(
        "search_run_log",
        {{"runId", runId}, {"query", query}, {"regex", regex}, {"caseSensitive", caseSensitive}});
  };
  // A case-insensitive plain search finds "fine" and "FINE again" at indexes 0 and 2.
  EXPECT_EQ(*search("fine", false, false),
            (json{{"total", 3}, {"matches", {0, 2}}, {"truncated", false}}));
  EXPECT_EQ(*search("^bad", true, true),
            (json{{"total", 3}, {"matches", {1}}, {"truncated", false}}));
  const auto invalid = search("[a-", true, false);
  ASSERT_FALSE(invalid);
  EXPECT_THAT(invalid.error(), StartsWith("Invalid regular expression: "));
  EXPECT_EQ(
      *worker_answer(
          "search_run_log",
          {{"runId", "never-ran"}, {"query", "x"}, {"regex", false}, {"caseSensitive", false}}),
      json(nullptr));
  // A run id containing ".." is refused, whether at once or later.
  EXPECT_FALSE(
      answer("search_run_log",
             {{"runId", "../up"}, {"query", "x"}, {"regex", false}, {"caseSensitive", false}}));

  const auto read = worker_answer("read_run_log", {{"runId", runId}, {"from", 1}, {"count", 1}});
  ASSERT_TRUE(read) << read.error();
  // Escapes pass through unchanged, while each invalid byte (0xFF, and 0xC3 with no continuation)
  // becomes the replacement character EF BF BD.
  EXPECT_EQ((*read)["lines"][0][2], "\x1b[31mbad\xEF\xBF\xBD\xEF\xBF\xBD byte\x1b[0m");
  // nlohmann::json throws on invalid UTF-8 when dumping, so this proves the text is valid.
  EXPECT_NO_THROW((void)read->dump());
}

// Threads of this process now.
size_t thread_count() {
  // On Linux, each entry under /proc/self/task is one thread of this process.
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Searches that would run long: a new search of a log stops the one before,
// and however many logs are searched at once, only a few threads search.
TEST_F(CommandsTest, SearchesAreReplacedPerLogAndShareAFewThreads) {
  fs::create_directories(appData + "/runs");
  std::string lines;
  for (int i = 0; i < 20'000; ++i)
    lines += "1765000000000\tstdout\t" + std::string(29, 'a') + "b\n";
  const auto search = [&](const std::string& runId, const std::string& query) {
    const Call c =
        call("search_run_log",
             {{"runId", runId}, {"query", query}, {"regex", true}, {"caseSensitive", false}});
    EXPECT_THAT(*c.answers, IsEmpty()) << "answered on the main thread";
    return c;
  };
  const size_t before = thread_count();
  std::vector<Call> runaway;
  for (int log = 0; log < 6; ++log) {
    spit(appData + "/runs/log-" + std::to_string(log) + ".log", lines);
    runaway.push_back(search("log-" + std::to_string(log), "(a|aa)+$"));
  }
  // Six logs searched at once add no more than kWorkers threads.
  EXPECT_LE(thread_count(), before + LogSearches::kWorkers);
  // A new search of log-0 stops the one before it. b$ matches every one of the 20'000 lines.
  const Call newer = search("log-0", "b$");
  while (newer.answers->empty()) ASSERT_TRUE(mainLoop.run_one());
  ASSERT_TRUE(newer.answers->front()) << newer.answers->front().error();
  EXPECT_EQ(newer.answers->front()->at("matches").size(), 20'000u);
  // The replaced search has already answered by the time the newer one does.
  ASSERT_EQ(runaway[0].answers->size(), 1u) << "the older search of that log answers first";
  EXPECT_EQ(runaway[0].answers->front().error(), "The search was replaced by a newer one");
  // Every slow search eventually answers, each with an error.
  for (const auto& c : runaway) {
    while (c.answers->empty()) ASSERT_TRUE(mainLoop.run_one());
    EXPECT_FALSE(c.answers->front());
  }
}

// Reads of /proc and of files, which a busy machine or a hung mount can make
// slow, leave the main loop free: dispatch returns unanswered, the loop
// answers another call meanwhile, and the answer comes through it later.
TEST_F(CommandsTest, SlowReadsAnswerFromAWorkerWhileTheLoopServesOthers) {
  // Opens a listening socket on a free port for port_owner to look up.
  vexa::testing::Listening ours;
  spit(home / "r.txt", "read");
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, json>>{{"port_owner", {{"port", ours.port}}},
                                                 {"process_stats", json::object()},
                                                 {"read_text_file", {{"path", "~/r.txt"}}},
                                                 {"list_folder", {{"path", "~/"}}},
                                                 {"git_state", {{"path", "~/"}}}}) {
    SCOPED_TRACE(name);
    const Call slow = call(name, args);
    EXPECT_THAT(*slow.answers, IsEmpty()) << "answered on the main loop";
    // app_data_dir answers at once even while a slow read is pending, showing the loop was not
    // held.
    const Call ping = call("app_data_dir", nullptr);
    ASSERT_EQ(ping.answers->size(), 1u) << "the loop served nothing else";
    while (slow.answers->empty()) ASSERT_TRUE(mainLoop.run_one()) << "never answered";
    ASSERT_TRUE(slow.answers->front()) << slow.answers->front().error();
  }
}

TEST_F(CommandsTest, GitStateAnswersTheBranchAndTheCountOrNullOutsideARepository) {
  // A folder outside any repository answers null.
  EXPECT_EQ(*answer("git_state", {{"path", "~/"}}), json(nullptr));
  fs::create_directories(home.path() / "proj");
  const std::string init = "git -C '" + (home / "proj") + "' init -q -b feature/login";
  ASSERT_EQ(std::system(init.c_str()), 0);
  spit(home.path() / "proj/new.txt", "n");
  // The untracked new.txt counts as one changed file, and a branch name containing a slash is kept
  // whole.
  EXPECT_EQ(*answer("git_state", {{"path", "~/proj"}}),
            (json{{"branch", "feature/login"}, {"detached", false}, {"changed", 1}}));
}

TEST_F(CommandsTest, PathsThatAreNotUtf8AreAnsweredWithReplacementCharacters) {
  // An app data path holding an invalid byte is answered with that byte replaced by EF BF BD.
  Commands odd{procs, std::string("/data/x\xFF"), mainLoop.poster()};
  std::vector<Result<json>> answers;
  ASSERT_TRUE(
      odd.dispatch("app_data_dir", json::object(), [&](Result<json> r) { answers.push_back(r); }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*answers[0], json("/data/x\xEF\xBF\xBD"));
  spit(home.path() / "odd/x\xFF", "");
  EXPECT_EQ(*answer("list_folder", {{"path", "~/odd"}}), json::array({"x\xEF\xBF\xBD"}));
}

TEST_F(CommandsTest, WaitForPortAnswersThroughTheMainLoop) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so bind picks a free port, and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  struct Case {
    json args;
    bool open;
  };
  // With timeout 0, even the open port answers false: the wait ends before the port is seen. Only
  // the long timeout finds the listener and answers true.
  for (const auto& c : {Case{{{"port", port}, {"timeoutMs", 60'000}}, true},
                        Case{{{"port", port}, {"timeoutMs", 0}}, false},
                        Case{{{"port", 65535}, {"timeoutMs", 0}}, false}}) {
    SCOPED_TRACE(c.args.dump());
    std::vector<std::thread::id> threads;
    std::vector<Result<json>> answers;
    ASSERT_TRUE(commands.dispatch("wait_for_port", c.args, [&](Result<json> r) {
      threads.push_back(std::this_thread::get_id());
      answers.push_back(std::move(r));
    }));
    // Even a zero timeout answers later, through the loop, never from within dispatch.
    EXPECT_THAT(answers, IsEmpty()) << "dispatch waited instead of returning";
    ASSERT_TRUE(mainLoop.run_one()) << "the answer was never posted";
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], json(c.open));
    // The reply runs on the test thread, which stands in for the main thread.
    EXPECT_EQ(threads[0], std::this_thread::get_id());
  }
  ::close(listener);
}

// A main loop that runs a posted answer before the poster has returned: the
// worker must hold nothing of the reply by then.
TEST_F(CommandsTest, WaitForPortReleasesItsReplyOnTheMainThread) {
  // Shared with the worker, which may still be leaving the poster when the
  // test ends.
  struct Sync {
    std::mutex mutex;
    std::vector<std::thread::id> destroyedOn;
    std::condition_variable ran;
    bool answered = false;
  };
  struct Probe {
    std::shared_ptr<Sync> sync;
    ~Probe() {
      std::lock_guard lock(sync->mutex);
      sync->destroyedOn.push_back(std::this_thread::get_id());
    }
  };
  const auto sync = std::make_shared<Sync>();
  PostedTasks loop;
  // This poster posts the task and then blocks until the test has run it, for up to 10 seconds.
  // That mimics a loop that runs an answer before the poster returns.
  Commands eager(procs, appData, [&loop, sync](std::function<void()> task) {
    loop.poster()(std::move(task));
    std::unique_lock lock(sync->mutex);
    sync->ran.wait_for(lock, std::chrono::seconds(10), [&] { return sync->answered; });
  });
  {
    // Once this scope ends, only the reply lambda owns probe, so its destructor marks the moment
    // the last copy of the reply dies.
    const std::shared_ptr<Probe> probe(new Probe{sync});
    ASSERT_TRUE(eager.dispatch("wait_for_port", {{"port", 65535}, {"timeoutMs", 0}},
                               [probe](Result<json>) {}));
  }
  ASSERT_TRUE(loop.run_one());
  {
    std::lock_guard lock(sync->mutex);
    // Lets the worker leave the poster only after the answer has run.
    sync->answered = true;
  }
  sync->ran.notify_all();
  // Polls for up to 100 × 20 ms, two seconds in all, for the probe to be destroyed.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(sync->mutex);
      if (!sync->destroyedOn.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(sync->mutex);
  ASSERT_EQ(sync->destroyedOn.size(), 1u) << "the reply was never released";
  // The probe died on the test thread, so the worker no longer held the reply once the posted task
  // ran.
  EXPECT_EQ(sync->destroyedOn[0], std::this_thread::get_id()) << "the reply died on the worker";
}

TEST_F(CommandsTest, PortsRunUpTo65535AndNoFurther) {
  // Both ways an integer arrives: as signed (built here) and unsigned (parsed).
  for (const json& top : {json(65535), json::parse("65535")}) {
    // integer(key, max) accepts 65535 whether the JSON holds it as signed or as unsigned.
    EXPECT_EQ(Args("wait_for_port", {{"port", top}}).integer("port", 65535), 65535u);
  }
  for (const json& over : {json(65536), json::parse("65536")}) {
    EXPECT_THROW(Args("wait_for_port", {{"port", over}}).integer("port", 65535), ArgError);
  }

  // 65536 is refused at once, before anything is posted, even with a long timeout.
  const Call refused = call("wait_for_port", {{"port", 65536}, {"timeoutMs", 60'000}});
  ASSERT_EQ(refused.answers->size(), 1u) << "refused at once";
  ASSERT_FALSE(refused.answers->front());
  EXPECT_THAT(refused.answers->front().error(), HasSubstr("\"port\""));
  EXPECT_EQ(mainLoop.posted(), 0u);

  // The top port itself is waited on, and seen when something listens there.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(65535);
  // If something else holds 65535, bind fails. The timeout is then 0, and only the argument rule
  // is checked.
  const bool listening = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(listener, 4) == 0;
  const Call waited =
      call("wait_for_port", {{"port", 65535}, {"timeoutMs", listening ? 60'000 : 0}});
  EXPECT_THAT(*waited.answers, IsEmpty()) << "65535 was refused";
  // One run_one is enough: the single wait posts a single answer.
  ASSERT_TRUE(mainLoop.run_one()) << "the answer was never posted";
  ::close(listener);
  ASSERT_EQ(waited.answers->size(), 1u);
  ASSERT_TRUE(waited.answers->front());
  if (!listening) GTEST_SKIP() << "port 65535 is taken here: only the argument rule was checked";
  EXPECT_EQ(*waited.answers->front(), json(true));
}

TEST_F(CommandsTest, NamesTheHolderOfAPortAndRefusesToStopAnyOtherPid) {
  vexa::testing::Listening ours;
  const auto owner = answer("port_owner", {{"port", ours.port}});
  ASSERT_TRUE(owner);
  // The listener is this test process itself, run by the same user.
  EXPECT_EQ(owner->at("sameUser"), json(true));
  EXPECT_EQ(owner->at("pid"), json(::getpid()));
  EXPECT_EQ(owner->at("name"), json("vexa_app_tests"));
  EXPECT_TRUE(owner->at("startedAtMs").is_number_integer());
  // procId is null because the pid does not belong to any group the runner started.
  EXPECT_EQ(owner->at("procId"), json(nullptr)) << "not one of the runner's groups";

  // A pid the page merely names is checked in the host, on a worker.
  const Call refused = call("stop_port_owner", {{"port", ours.port}, {"pid", ::getppid()}});
  // The parent pid does not listen on the port, and stop_port_owner refuses it only after checking
  // on a worker, so the answer comes through the loop.
  ASSERT_TRUE(mainLoop.run_one());
  ASSERT_EQ(refused.answers->size(), 1u);
  ASSERT_FALSE(refused.answers->front());
  EXPECT_THAT(refused.answers->front().error(), HasSubstr("does not listen on port"));

  for (const char* command : {"port_owner", "stop_port_owner"}) {
    // Port 0 and 70000 are both refused at once by port_owner and stop_port_owner.
    for (const int port : {0, 70000}) {
      const Call bad = call(command, {{"port", port}, {"pid", ::getpid()}});
      ASSERT_EQ(bad.answers->size(), 1u) << command << " refuses port " << port << " at once";
      ASSERT_FALSE(bad.answers->front());
      EXPECT_THAT(bad.answers->front().error(), HasSubstr("\"port\" must be an integer"))
          << command;
    }
  }
  // Only two calls were posted: the first port_owner lookup and the refused stop. The bad ports
  // posted nothing.
  EXPECT_EQ(mainLoop.posted(), 2u) << "the owner's name and the refused stop";
  ::close(ours.fd);
  ours.fd = -1;
  // Once the listener is closed, the port has no owner and the lookup answers null.
  EXPECT_EQ(*answer("port_owner", {{"port", ours.port}}), json(nullptr));
}

}  // namespace
}  // namespace vexa::app
