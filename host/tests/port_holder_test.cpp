// Stopping the holder of a port: real listening children of the test, in a
// group of their own or inside another group, and sockets of the test itself.
#include "runner/port_holder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <chrono>
#include <optional>
#include <thread>

#include "runner/group_stats.hpp"
#include "runner/procs.hpp"
#include "support.hpp"

namespace vexa::runner {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Listening;
using testing::RecordingSink;

// A node server on 127.0.0.1 that prints its port once it listens;
// `ignoreTerm` makes it shrug off SIGTERM.
std::string server(bool ignoreTerm = false) {
  // The node binary is quoted for the shell; listening on port 0 lets the system choose a free
  // port, which the server then prints so the test can read it.
  return std::string("'") + VEXA_TEST_NODE + "' -e '" +
         (ignoreTerm ? "process.on(\"SIGTERM\", function () {}); " : "") +
         "require(\"net\").createServer().listen(0, \"127.0.0.1\", "
         "function () { console.log(this.address().port) })'";
}

class PortHolderTest : public ::testing::Test {
 protected:
  // Ends every group the fixture started, so a test that fails midway leaves no server running.
  void TearDown() override { procs.kill_all(); }

  // Starts `script` and answers the ports its servers printed.
  std::vector<uint16_t> start(const std::string& procId, const std::string& script,
                              size_t servers) {
    EXPECT_TRUE(procs.run_process(procId, script, std::nullopt, std::nullopt));
    // Polls every 20 ms until each server has printed its port, or until the patience runs out.
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (sink->lines(procId).size() < servers && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    std::vector<uint16_t> ports;
    // Each line the process printed is taken as a port number; std::stoi throws on a line that
    // holds none.
    for (const auto& line : sink->lines(procId))
      ports.push_back(static_cast<uint16_t>(std::stoi(line)));
    // Fewer lines by the deadline fail here, and the callers' ASSERT_EQ then stops the test.
    EXPECT_EQ(ports.size(), servers);
    return ports;
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Procs gets a 500 ms grace period for its own stops.
  Procs procs{sink, 500ms};
};

TEST_F(PortHolderTest, StopsOnlyTheListenerInsideAGroupAndLeavesItsNeighbour) {
  // The shell leads the group and keeps waiting on both background servers, so the group outlives
  // any one of them.
  const auto ports = start("pair", server() + " & " + server() + " & wait", 2);
  ASSERT_EQ(ports.size(), 2u);
  const auto first = port_owner(ports[0]);
  ASSERT_TRUE(first && first->pid);
  // The owner is not the group leader, so stopping it has to signal that one pid and not its whole
  // group.
  ASSERT_NE(first->pgid, first->pid) << "the shell leads the group";

  ASSERT_TRUE(stop_port_owner(ports[0], *first->pid)) << "stopped";
  // stop_port_owner answers only once the port is free, so the port is already unowned at this
  // check.
  EXPECT_FALSE(port_owner(ports[0])) << "its port is free once the answer comes";
  const auto second = port_owner(ports[1]);
  ASSERT_TRUE(second) << "the other server of the group still listens";
  // Signal 0 only tests whether the process exists; nothing is delivered.
  EXPECT_EQ(::kill(*first->pgid, 0), 0) << "the group's shell is still there";
  // The shell is still waiting on the second server, so no exit may be reported yet.
  EXPECT_FALSE(sink->wait_exit("pair", 200ms));
}

TEST_F(PortHolderTest, StopsAGroupLeaderThatIgnoresSigtermWithSigkillAfterTheGrace) {
  // With exec the server replaces the shell, so it leads its own group (pgid equals pid).
  const auto ports = start("stubborn", "exec " + server(true), 1);
  ASSERT_EQ(ports.size(), 1u);
  const auto owner = port_owner(ports[0]);
  ASSERT_TRUE(owner && owner->pid);
  ASSERT_EQ(owner->pgid, owner->pid);

  // After a 200 ms grace the server, which ignores SIGTERM, gets SIGKILL; freed allows up to 20 s
  // for the port to come free.
  ASSERT_TRUE(stop_port_owner(ports[0], *owner->pid, std::nullopt, {.grace = 200ms, .freed = 20s}));
  EXPECT_FALSE(port_owner(ports[0]));
  const auto exit = sink->wait_exit("stubborn");
  ASSERT_TRUE(exit);
  // An exit with no code means the process was ended by a signal.
  EXPECT_FALSE(exit->code) << "ended by a signal";
}

TEST_F(PortHolderTest, RefusesAnythingButThisUsersListenerOfThatPortAndSignalsNothing) {
  const auto ports = start("bystander", "exec " + server(), 1);
  ASSERT_EQ(ports.size(), 1u);
  // Because of exec, the bystander's pid is the listening server itself.
  const pid_t child = *procs.find("bystander");
  // A listener held by the test process itself, for the cases that aim at this app.
  Listening ours;

  const auto asked = port_owner(ports[0]);
  // Its start time is needed for the last case, which passes a start time 60 s earlier than the
  // real one.
  ASSERT_TRUE(asked && asked->startedAtMs);
  struct Case {
    const char* label;
    uint16_t port;
    pid_t pid;
    const char* error;
    std::optional<int64_t> startedAtMs = std::nullopt;
  };
  for (const Case& c : {
           Case{"port 0", 0, child, "Port 0"},
           Case{"a pid that listens elsewhere", ours.port, child, "does not listen on port"},
           Case{"a pid that does not listen at all", ports[0], ::getppid(),
                "does not listen on port"},
           Case{"a pid that is not running", ports[0], 0x3ffffff, "is not running"},
           Case{"the app itself", ours.port, ::getpid(), "is this app"},
           Case{"pid 1", ports[0], 1, "not one to stop"},
           Case{"a process started later than the one asked about", ports[0], child,
                "started at another time", *asked->startedAtMs - 60'000},
       }) {
    const auto refused =
        stop_port_owner(c.port, c.pid, c.startedAtMs, {.grace = 100ms, .freed = 100ms});
    ASSERT_FALSE(refused) << c.label;
    EXPECT_THAT(refused.error(), HasSubstr(c.error)) << c.label;
  }
  // After every refusal both listeners still hold their ports, so no case signalled anything.
  EXPECT_TRUE(port_owner(ports[0])) << "the child still listens";
  EXPECT_TRUE(port_owner(ours.port));
  EXPECT_FALSE(sink->wait_exit("bystander", 200ms));
}

// A signal that reaches the stopping thread while it waits out the grace
// does not cut the grace short: a server that shuts down cleanly on SIGTERM
// ends by itself, never by SIGKILL.
TEST_F(PortHolderTest, ASignalDuringTheGraceDoesNotCutItShort) {
  // On SIGTERM the server prints "term" and exits with code 0 half a second later.
  const auto ports = start("graceful", "exec '" + std::string(VEXA_TEST_NODE) + "' -e '" +
                           "process.on(\"SIGTERM\", function () { console.log(\"term\"); "
                           "setTimeout(function () { process.exit(0) }, 500) }); "
                           "require(\"net\").createServer().listen(0, \"127.0.0.1\", "
                           "function () { console.log(this.address().port) })'",
                           1);
  ASSERT_EQ(ports.size(), 1u);
  const pid_t pid = *procs.find("graceful");
  struct sigaction wake {};
  // An empty handler, rather than ignoring the signal, lets SIGUSR1 reach the stopping thread and
  // interrupt whatever wait it is in, while the default action would end the whole test process.
  wake.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &wake, &before), 0);
  std::optional<Status> stopped;
  // A 20 s grace is far longer than the server's 500 ms shutdown, so only an interrupted grace
  // could lead to SIGKILL.
  std::thread stopping([&] { stopped = stop_port_owner(ports[0], pid, std::nullopt, {.grace = 20s}); });
  // Two lines: the port, then "term" once SIGTERM has arrived, so the grace is already running
  // when SIGUSR1 is sent.
  EXPECT_TRUE(sink->wait_lines("graceful", 2)) << "the server heard SIGTERM";
  ::pthread_kill(stopping.native_handle(), SIGUSR1);
  stopping.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  ASSERT_TRUE(stopped && *stopped) << (stopped ? stopped->error() : "");
  const auto exit = sink->wait_exit("graceful");
  ASSERT_TRUE(exit);
  // Code 0 is the server's own exit; a SIGKILL would leave the code empty.
  EXPECT_EQ(exit->code, 0) << "ended by SIGKILL before the grace was over";
}

// A child of pid 1 that starts processes into sessions of their own is a
// service manager (as the user's is): never offered to be stopped. A server
// that went to the background alone is stopped as any other.
TEST_F(PortHolderTest, RefusesAServiceManagerButStopsADaemonizedServer) {
  struct Case {
    const char* label;
    bool manager;
  };
  for (const Case& c : {Case{"a service manager", true}, Case{"a daemonized server", false}}) {
    SCOPED_TRACE(c.label);
    // setsid -f: a new session, the parent gone at once, so pid 1 adopts it.
    const std::string code =
        std::string("var k = ") +
        (c.manager ? "require(\"child_process\").spawn(\"sleep\", [\"1000\"], "
                     "{detached: true, stdio: \"ignore\"}).pid"
                   : "0") +
        "; require(\"net\").createServer().listen(0, \"127.0.0.1\", function () { "
        "console.log(this.address().port + \" \" + k) })";
    const std::string procId = c.manager ? "manager" : "daemon";
    // setsid -f puts the node process in a new session and its parent exits at once, so the orphan
    // is adopted.
    EXPECT_TRUE(procs.run_process(procId, "setsid -f '" + std::string(VEXA_TEST_NODE) + "' -e '" + code + "'",
                                  std::nullopt, std::nullopt));
    ASSERT_TRUE(sink->wait_lines(procId, 1));
    const std::string line = sink->lines(procId)[0];
    const auto port = static_cast<uint16_t>(std::stoi(line));
    // The second field is the pid of the detached sleep, or 0 when no manager child was started.
    const pid_t kid = std::stoi(line.substr(line.find(' ') + 1));
    const auto owner = port_owner(port);
    ASSERT_TRUE(owner && owner->pid);
    const pid_t server = *owner->pid;
    // The case only means something when the owner's parent is pid 1; otherwise nothing is asked.
    const auto stopped = owner->ppid == 1
                             ? std::optional(stop_port_owner(port, server, owner->startedAtMs))
                             : std::nullopt;
    // Both processes are killed before any assertion, so a failing assertion leaves neither
    // running.
    if (kid > 0) ::kill(kid, SIGKILL);
    ::kill(server, SIGKILL);
    // GTEST_SKIP leaves the whole test, so on such a system the second case does not run.
    if (!stopped) GTEST_SKIP() << "a subreaper adopts orphans here, not pid 1";
    if (c.manager) {
      ASSERT_FALSE(*stopped);
      EXPECT_THAT(stopped->error(), HasSubstr("is the user's session or service manager"));
    } else {
      EXPECT_TRUE(*stopped) << stopped->error();
    }
  }
}

}  // namespace
}  // namespace vexa::runner
