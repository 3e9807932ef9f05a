// Requests from outside the window: the relay's checks and its hand-over to
// the page, and the folder's socket that carries them (size limit, owner-only
// file, same user only), driven by the command line's own client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.hpp"
#include "app/control_relay.hpp"
#include "app/instance.hpp"
#include "app_support.hpp"
#include "control/channel.hpp"
#include "control/client.hpp"
#include "control/log_window.hpp"
#include "support.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;
using vexa::testing::PostedTasks;
using vexa::testing::RecordingSink;
using vexa::testing::TempDir;

// Fixture wiring a ControlRelay to real Commands over a temporary home; nothing runs until
// mainLoop's posted tasks run, and toPage stands in for the page, recording what the relay
// forwards. Members are built in declaration order, so procs, mainLoop and commands must stay
// above relay, which takes them.
class ControlRelayTest : public ::testing::Test {
 protected:
  // The answer the request got once the main loop has run, if any yet.
  std::optional<json> ask(const std::string& request) {
    // Shared, because the relay may keep the callback until the page answers, which can be after
    // ask has returned.
    auto answer = std::make_shared<std::optional<std::string>>();
    relay.serve(request, [answer](std::string text) { *answer = std::move(text); });
    // Work is posted, so the answer exists only after the loop runs; a request still waiting for
    // the page yields nullopt.
    mainLoop.run_all();
    if (!*answer) return std::nullopt;
    return json::parse(**answer);
  }

  // Sends a command as the page would; dispatch must accept the command name, and a missing result
  // becomes an Error so callers fail rather than crash.
  Result<json> page(const char* command, const json& args) {
    std::optional<Result<json>> result;
    EXPECT_TRUE(relay.dispatch(command, args, [&](Result<json> r) { result = std::move(r); }));
    mainLoop.run_all();
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : Result<json>(Error{"no answer"});
  }

  TempDir home;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  runner::Procs procs{sink};
  PostedTasks mainLoop;
  Commands commands{procs, home / "dev.vexa.home", mainLoop.poster()};
  // Each entry is the id, method and params the relay handed to the page; answer_control must
  // quote that id.
  std::vector<std::tuple<std::uint64_t, std::string, json>> toPage;
  ControlRelay relay{mainLoop.poster(), commands,
                     [this](std::uint64_t id, const std::string& method, const json& params) {
                       toPage.emplace_back(id, method, params);
                     }};
};

TEST_F(ControlRelayTest, RefusesBadRequestsNamingTheKeyAndPassesNothingOn) {
  // Serving is switched on first, so every refusal below comes from the checks and not from
  // waiting for the page.
  ASSERT_TRUE(page("serve_control", {{"startDoors", true}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "Refused: a request must be a JSON object with a method"},
      {R"({"params":{}})", "Refused: a request must be a JSON object with a method"},
      {R"({"method":"run","params":"Dev"})", "run: the arguments must be a JSON object"},
      {R"({"method":"run","params":{"door":5,"origin":"cli"}})",
       "run: argument \"door\" must be a string"},
      {R"({"method":"run","params":{"door":"Dev","origin":"shell"}})",
       "run: argument \"origin\" must be cli or agent"},
      {R"({"method":"stop","params":{"target":""}})",
       "stop: argument \"target\" must be a name of 1 to 1024 bytes"},
      {R"({"method":"run_info","params":{"target":")" + std::string(1025, 'x') + R"("}})",
       "run_info: argument \"target\" must be a name of 1 to 1024 bytes"},
      {R"({"method":"read_log","params":{"runId":"../../etc","from":0,"count":1}})",
       "Not a run id: ../../etc"},
      {R"({"method":"search_log","params":{"runId":"r1","query":"x","regex":"yes","caseSensitive":false}})",
       "search_log: argument \"regex\" must be true or false"},
      {R"({"method":"run_process","params":{"script":"rm -rf ~"}})", "Unknown request run_process"},
  };
  // Each case must be answered at once with exactly its error text; the empty target and the
  // 1025-byte one fall just outside the 1 to 1024 byte range.
  for (const auto& [request, error] : cases) {
    EXPECT_EQ(ask(request), json({{"error", error}})) << request;
  }
  EXPECT_TRUE(toPage.empty());
}

TEST_F(ControlRelayTest, RequestsWaitForThePageThenReachItWithTheirCheckedArgumentsOnly) {
  // The extra "script" argument must not reach the page.
  auto answer = std::make_shared<std::optional<std::string>>();
  relay.serve(R"({"method":"run","params":{"door":"Dev","origin":"cli","script":"rm -rf ~"}})",
              [answer](std::string text) { *answer = std::move(text); });
  mainLoop.run_all();
  // Before serve_control the request is held, not forwarded.
  EXPECT_TRUE(toPage.empty());
  // Turning serving on releases the held request to the page.
  ASSERT_TRUE(page("serve_control", {{"startDoors", true}}));
  ASSERT_EQ(toPage.size(), 1u);
  const auto& [id, method, params] = toPage[0];
  EXPECT_EQ(method, "run");
  EXPECT_EQ(params, json({{"door", "Dev"}, {"origin", "cli"}}));
  // The client hears nothing until the page answers.
  EXPECT_FALSE(answer->has_value());

  // The page's answer is matched to the client by the forwarded id.
  ASSERT_TRUE(page("answer_control", {{"id", id}, {"ok", {{"runId", "r1"}}}}));
  EXPECT_EQ(json::parse(**answer), json({{"ok", {{"runId", "r1"}}}}));

  // An answer names the doors a name could mean; one to nobody is dropped.
  auto second = std::make_shared<std::optional<std::string>>();
  relay.serve(R"({"method":"stop","params":{"target":"Dev"}})",
              [second](std::string text) { *second = std::move(text); });
  mainLoop.run_all();
  // The second forwarded entry carries the id of the stop request.
  const auto secondId = std::get<0>(toPage.at(1));
  ASSERT_TRUE(page("answer_control",
                   {{"id", secondId}, {"error", "two"}, {"candidates", {"A/Dev", "B/Dev"}}}));
  EXPECT_EQ(json::parse(**second), json({{"error", "two"}, {"candidates", {"A/Dev", "B/Dev"}}}));
  // A second answer to the same id is still accepted, but has nobody left to reach.
  EXPECT_TRUE(page("answer_control", {{"id", secondId}, {"ok", 1}}));
  // A candidates list holding a number is refused by the argument check.
  EXPECT_EQ(page("answer_control", {{"id", 3}, {"candidates", {1}}}).error(),
            "answer_control: argument \"candidates\" must be a list of strings");
}

TEST_F(ControlRelayTest, WithStartingTurnedOffRefusesRunAndStopButStillRelaysReads) {
  // A run asked for before the page said so is refused as well.
  auto early = std::make_shared<std::optional<std::string>>();
  // Held, because serving has not been switched on yet.
  relay.serve(R"({"method":"run","params":{"door":"Dev","origin":"agent"}})",
              [early](std::string text) { *early = std::move(text); });
  mainLoop.run_all();
  // Switching on with startDoors false answers the held run with the refusal instead of forwarding
  // it.
  ASSERT_TRUE(page("serve_control", {{"startDoors", false}}));
  const std::string off =
      "Starting and stopping doors from outside the window is turned off in the settings "
      "(\u201cLet the command line and agents start doors\u201d)";
  ASSERT_TRUE(early->has_value());
  EXPECT_EQ(json::parse(**early), json({{"error", off}}));
  // Once serving is on, stop is refused without waiting.
  EXPECT_EQ(ask(R"({"method":"stop","params":{"target":"Dev"}})"), json({{"error", off}}));
  // Reads such as list still wait for the page.
  EXPECT_EQ(ask(R"({"method":"list"})"), std::nullopt);  // waits for the page
  ASSERT_EQ(toPage.size(), 1u);
  EXPECT_EQ(std::get<1>(toPage[0]), "list");

  // With starting turned back on, stop is forwarded too: it waits, and toPage grows to two.
  ASSERT_TRUE(page("serve_control", {{"startDoors", true}}));
  EXPECT_EQ(ask(R"({"method":"stop","params":{"target":"Dev"}})"), std::nullopt);
  EXPECT_EQ(toPage.size(), 2u);
}

// A folder whose socket answers each request with `reply(request)`, by
// default the request it got.
struct EchoFolder {
  using Reply = std::function<json(const json& request)>;
  TempDir root;
  std::string folder = root / "dev.vexa.home";
  std::atomic<int> served = 0;
  // Claims the data folder with a handler that counts each request and answers with reply's value
  // under "ok", plus a candidates field; the claim must come back kHeld.
  explicit EchoFolder(Reply reply = [](const json& request) { return request; }) {
    EXPECT_EQ(claim_data_folder(
                  folder, [] {},
                  [this, reply](std::string request, ControlAnswer answer) {
                    ++served;
                    // The added candidates field does not show in call's result: at the list test
                    // the result is just the echoed request.
                    answer(json{{"ok", reply(json::parse(request))}, {"candidates", {"x"}}}.dump());
                  }),
              Claim::kHeld);
  }
};

TEST(ControlLogs, SearchedLinesAreReadWhereTheyAreNowAfterTheLogDroppedMoreOfItsStart) {
  // The search ran with 100 records dropped; by the time its matches are
  // read, 105 are: written record 103 is gone, 109 is kept line 4 (from 0).
  EchoFolder window([](const json& request) -> json {
    const json& params = request.at("params");
    if (request.at("method") == "search_log")
      return {{"total", 50}, {"matches", {3, 9}}, {"truncated", false}, {"dropped", 100}};
    const auto from = params.at("from").get<std::uint64_t>();
    json lines = json::array();
    // Returns up to count lines from `from`, stopping at the 45 kept lines; line i reads "record
    // <105+i>", so its text gives its written index.
    for (std::uint64_t i = from; i < from + params.at("count").get<std::uint64_t>() && i < 45; ++i)
      lines.push_back({1000 + i, "run", "record " + std::to_string(105 + i)});
    return {{"total", 45}, {"lines", lines}, {"dropped", 105}};
  });
  auto client = control::Client::open(window.folder);
  ASSERT_TRUE(client) << client.error();
  auto found = control::search_lines(*client, "r1", "record", false, false, 10);
  ASSERT_TRUE(found) << found.error();
  // Both search hits are counted even though only one line is still there to read.
  EXPECT_EQ(found->matches, 2u);
  ASSERT_EQ(found->lines.size(), 1u);
  EXPECT_EQ(found->lines[0].text, "record 109");
  EXPECT_EQ(found->lines[0].number, 5u);
}

TEST(ControlSocket, ServesItsUserThroughAnOwnerOnlySocket) {
  EchoFolder echo;
  struct stat info {};
  // The socket file sits in the folder as instance.sock and must be readable and writable by its
  // owner only.
  ASSERT_EQ(::stat((echo.folder + "/instance.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto client = control::Client::open(echo.folder);
  ASSERT_TRUE(client) << client.error();
  // Two calls over one client show a connection serves more than one request.
  for (int i = 0; i < 2; ++i) {
    auto answer = client->call("list", {{"n", i}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({{"method", "list"}, {"params", {{"n", i}}}}));
  }
  // A folder with no socket yields the not-running error.
  EXPECT_EQ(control::Client::open(echo.root / "elsewhere").error(), "VEXA Home is not running");
}

TEST(ControlSocket, RefusesARequestLargerThanItsLimitAndHangsUp) {
  EchoFolder echo;
  const int fd = control::connect_folder(echo.folder);
  ASSERT_GE(fd, 0);
  // Ten bytes over the limit, so the request is refused before the handler sees it.
  const std::string big(control::kMaxRequestBytes + 10, 'x');
  ASSERT_TRUE(control::write_line(fd, big));
  // The reader's buffer is far smaller than the request, but the refusal is one short line.
  control::LineReader reader(fd, 4096);
  std::string line;
  ASSERT_EQ(reader.next(line, 20'000), control::LineReader::Read::kLine);
  EXPECT_EQ(json::parse(line), json({{"error", "Refused: a request is larger than 64 KiB"}}));
  // After the refusal the server ends the connection.
  EXPECT_EQ(reader.next(line, 20'000), control::LineReader::Read::kEnd);
  ::close(fd);
  // The handler never ran.
  EXPECT_EQ(echo.served, 0);
}

TEST(ControlSocket, AnotherUserIsNotServedEvenWhereTheSocketLetsThemIn) {
  // Switching user needs root, so the test is skipped otherwise.
  if (::getuid() != 0) GTEST_SKIP() << "needs to become another user";
  EchoFolder echo;
  // As if the modes had been loosened: only the peer check stands.
  for (const auto& path : {echo.root.str(), echo.folder, echo.folder + "/instance.sock"})
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  // The child becomes another user and group, 65534, and tries to be served.
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit codes 3, 4 and 5 tell the parent which step failed; only 0 passes.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    sockaddr_un address;
    const int dir = ::open(echo.folder.c_str(), O_RDONLY | O_DIRECTORY);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The address is built from the opened folder; if connecting fails, the loosened modes did not
    // let the child in, and it exits with 4.
    if (dir < 0 || !control::socket_address(dir, address) ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      ::_exit(4);
    control::write_line(fd, R"({"method":"list"})");
    control::LineReader reader(fd, 4096);
    std::string line;
    // Refused unread, the connection may end in a reset rather than an end:
    // either way no answer comes.
    const auto read = reader.next(line, 20'000);
    ::_exit(read == control::LineReader::Read::kEnd || read == control::LineReader::Read::kError
                ? 0
                : 5);
  }
  // The parent needs the child to have exited with 0, and the handler must not have served
  // anything.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(echo.served, 0);
}

}  // namespace
}  // namespace vexa::app
