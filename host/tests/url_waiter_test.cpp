// Waiting for an HTTP address, against small loopback servers.
#include "shell/gtk/url_waiter.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "support.hpp"

namespace vexa::shell::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback HTTP server that answers each request with the next of its
// answers (the last one repeats); an empty answer means: read the request and
// never reply. Every answer closes its connection.
class Server {
 public:
  // Leaving sin_port at 0 lets the system choose a free loopback port, which getsockname reads
  // back into addr; the serving thread starts only once port_ is known.
  explicit Server(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("could not listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is checked between polls of at most 20 ms, so join waits at most that long plus any
  // request still being read. Held connections close only here, so a client on one sees no close
  // before then.
  ~Server() {
    stop_ = true;
    thread_.join();
    for (const int c : held_) ::close(c);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  // Connections are served one at a time. A request is read until the blank line ending its
  // headers, end of file, or 2 s of silence, and it counts even when cut short.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) != 1) break;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const int index = requests_++;
      // The index is clamped to the last answer: with answers {503, 503, 200}, requests 0 and 1
      // get 503, and request 2 and every later one get 200.
      const std::string& answer = answers_[std::min<size_t>(index, answers_.size() - 1)];
      if (answer.empty()) {
        held_.push_back(c);
        continue;
      }
      // The answer is a status line plus any extra header lines; these headers end the block with
      // an empty body.
      const std::string reply = answer + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    }
  }

  std::vector<std::string> answers_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::vector<int> held_;
};

// The default is a successful value holding no status, the same as a timeout.
struct Outcome {
  Result<std::optional<int>> result = std::optional<int>();
  Clock::duration took{};
};

// Runs one wait on the default main context until it answers.
Outcome wait_for(const std::string& url, uint64_t timeoutMs, UrlWaitTiming timing = {}) {
  const ObjectPtr<SoupSession> session(soup_session_new());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Outcome outcome;
  bool answered = false;
  const auto start = Clock::now();
  wait_for_url(session.get(), url, timeoutMs,
               [&](Result<std::optional<int>> result) {
                 outcome.result = std::move(result);
                 outcome.took = Clock::now() - start;
                 answered = true;
                 g_main_loop_quit(loop);
               },
               timing);
  // The callback may already have run inside wait_for_url; running the loop after its quit would
  // block, because g_main_loop_run starts the loop again.
  if (!answered) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return outcome;
}

std::string answer(int status, const std::string& more = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X" + more;
}

TEST(UrlWaiter, IsReadyAtTheFirstAnswerFrom200To399) {
  Server server({answer(503), answer(503), answer(200)});
  // With a pace of 50 ms, the two 503 answers are retried and the third request's 200 ends the
  // wait, so exactly three requests reach the server.
  const auto out = wait_for(server.url("/app/"), 20000, {.pace = 50ms});
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, std::optional<int>(200));
  EXPECT_EQ(server.requests(), 3);
}

// The unresolvable second target still yields 302, which shows that Location is never looked up,
// and the first target's server is never asked.
TEST(UrlWaiter, ARedirectIsAnAnswerAndIsNeverFollowed) {
  Server elsewhere({answer(200)});
  for (const std::string& target : {elsewhere.url(), std::string("http://example.invalid/")}) {
    SCOPED_TRACE(target);
    Server server({answer(302, "\r\nLocation: " + target)});
    const auto out = wait_for(server.url(), 20000);
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_EQ(*out.result, std::optional<int>(302));
  }
  EXPECT_EQ(elsewhere.requests(), 0);
}

// The one connection is held open without a reply, so only the 700 ms deadline ends the wait, with
// no status.
TEST(UrlWaiter, APortThatAcceptsButNeverAnswersTimesOut) {
  Server server({""});
  const auto out = wait_for(server.url(), 700);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, std::nullopt);
  EXPECT_GE(out.took, 700ms);
  EXPECT_LT(out.took, testing::kPatience);
  EXPECT_EQ(server.requests(), 1) << "the one request waits for its answer until the deadline";
}

TEST(UrlWaiter, ARefusedAddressIsAskedAgainAtItsPaceUntilTheDeadline) {
  // The inner scope closes this server, so its port most likely refuses connections afterwards.
  uint16_t port = 0;
  {
    Server gone({answer(200)});
    port = gone.port();
  }
  const auto out = wait_for("http://127.0.0.1:" + std::to_string(port) + "/", 600);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, std::nullopt);
  // Taking at least 600 ms shows that a refusal is retried until the deadline instead of ending
  // the wait.
  EXPECT_GE(out.took, 600ms);
}

// A timeout of 0 answers with no status and sends no request.
TEST(UrlWaiter, ATimeoutOf0AsksNothing) {
  Server server({answer(200)});
  const auto out = wait_for(server.url(), 0);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, std::nullopt);
  EXPECT_EQ(server.requests(), 0);
}

// An address libsoup cannot read gives an error result rather than a timeout.
TEST(UrlWaiter, AnAddressLibsoupCannotReadIsAnError) {
  const auto out = wait_for("http://", 1000);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Not a valid address: http://");
}

}  // namespace
}  // namespace vexa::shell::gtk
