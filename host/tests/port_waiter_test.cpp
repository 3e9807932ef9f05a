// The port waiter against real loopback listeners.
#include "runner/port_waiter.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vexa::runner {
namespace {

using namespace std::chrono_literals;

// Short pauses where the timing itself is not what a test is about.
constexpr PortWaitTiming kQuick{.attempt = 100ms, .pause = 50ms};

// A TCP socket bound to a loopback address; listening once listen() is called.
class Socket {
 public:
  // IPv4 127.0.0.1, or IPv6 ::1 only (no IPv4-mapped addresses).
  explicit Socket(bool ipv6 = false, uint16_t port = 0) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (ipv6) {
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      addr.sin6_port = htons(port);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(port);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool bound() const { return bound_; }
  bool listen() { return ::listen(fd_, 16) == 0; }
  uint16_t port() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(addr).sin_port);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(PortWaiter, TimeoutZeroAnswersFalseWithoutAnAttempt) {
  Socket listener;
  ASSERT_TRUE(listener.bound() && listener.listen());
  // Any attempt at all would have succeeded.
  EXPECT_FALSE(wait_for_port(listener.port(), 0));
}

TEST(PortWaiter, SeesAListenerThatIsAlreadyThere) {
  Socket listener;
  ASSERT_TRUE(listener.bound() && listener.listen());
  EXPECT_TRUE(wait_for_port(listener.port(), 60'000));
}

TEST(PortWaiter, SeesAListenerThatStartsLater) {
  // Reserve a port: bound but not listening, so connections are refused.
  Socket listener;
  ASSERT_TRUE(listener.bound());
  std::atomic<bool> listening{false};
  std::thread late([&] {
    std::this_thread::sleep_for(1s);
    listening = listener.listen();
  });
  const bool seen = wait_for_port(listener.port(), 60'000, kQuick);
  late.join();
  EXPECT_TRUE(listening);
  EXPECT_TRUE(seen);
}

TEST(PortWaiter, HugeTimeoutsStillFindAnOpenPort) {
  Socket listener;
  ASSERT_TRUE(listener.bound() && listener.listen());
  for (const uint64_t timeoutMs : {uint64_t{9'300'000'000'000}, UINT64_MAX / 2, UINT64_MAX}) {
    SCOPED_TRACE(timeoutMs);
    EXPECT_TRUE(wait_for_port(listener.port(), timeoutMs));
  }
}

TEST(PortWaiter, WaitsThePauseBetweenAttempts) {
  Socket listener;  // refused at the first attempt, listening soon after it
  ASSERT_TRUE(listener.bound());
  constexpr PortWaitTiming kSlowPause{.attempt = 100ms, .pause = 500ms};
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    listener.listen();
  });
  const auto started = std::chrono::steady_clock::now();
  const bool seen = wait_for_port(listener.port(), 60'000, kSlowPause);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  late.join();
  EXPECT_TRUE(seen);
  EXPECT_GE(elapsed, kSlowPause.pause);
}

TEST(PortWaiter, FailedAttemptsCloseTheirSockets) {
  const auto count = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  Socket reserved;
  ASSERT_TRUE(reserved.bound());
  const auto before = count();
  EXPECT_FALSE(wait_for_port(reserved.port(), 200, {.attempt = 20ms, .pause = 10ms}));
  EXPECT_EQ(count(), before);
}

TEST(PortWaiter, RefusedPortAnswersFalseOnceTheDeadlinePasses) {
  Socket reserved;  // bound, never listening
  ASSERT_TRUE(reserved.bound());
  EXPECT_FALSE(wait_for_port(reserved.port(), 300, kQuick));
}

TEST(PortWaiter, IgnoresAListenerOnTheIpv6LoopbackOnly) {
  Socket v6(true);
  if (!v6.bound() || !v6.listen()) GTEST_SKIP() << "no IPv6 loopback here";
  Socket v4(false, v6.port());  // keeps the IPv4 port from being used meanwhile
  if (!v4.bound()) GTEST_SKIP() << "the port is taken on 127.0.0.1";
  EXPECT_FALSE(wait_for_port(v6.port(), 1'000, kQuick));
  // The default timing too: it must not find another way to the listener.
  EXPECT_FALSE(wait_for_port(v6.port(), 1'000));
}

TEST(PortWaiter, PortZeroAnswersFalse) {
  EXPECT_FALSE(wait_for_port(0, 500, kQuick));
  EXPECT_FALSE(wait_for_port(0, 500));
}

}  // namespace
}  // namespace vexa::runner
