/*
 * Polls a TCP port on the loopback address until something accepts a connection or the deadline
 * passes. wait_for_port checks the deadline before every round, then calls try_connect, which
 * starts a non-blocking connect, waits at most the attempt limit for it to finish, and closes the
 * socket either way; a failed round is followed by a sleep of the pause.
 */
#include "runner/port_waiter.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vexa::runner {
namespace {

bool try_connect(uint16_t port, std::chrono::milliseconds limit) {
#ifdef SOCK_CLOEXEC
  // Close-on-exec from the start: a child spawned meanwhile must not get it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  // A loopback connect may finish at once; EINPROGRESS means it is still pending, and any other
  // error leaves connected false.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // poll answers 1 once the socket is writable; SO_ERROR then tells a completed connection from
    // a refused one, while a timeout or poll error leaves connected false.
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      int error = 0;
      socklen_t len = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool wait_for_port(uint16_t port, uint64_t timeoutMs, PortWaitTiming timing) {
  using Clock = std::chrono::steady_clock;
  // The deadline saturates at the clock's end instead of overflowing.
  const auto start = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
  // Example: a timeoutMs of UINT64_MAX is at least room, so the deadline is the clock's maximum
  // and only a connection ends the loop.
  const auto deadline = timeoutMs >= static_cast<uint64_t>(room.count())
                            ? Clock::time_point::max()
                            : start + std::chrono::milliseconds(
                                          static_cast<std::chrono::milliseconds::rep>(timeoutMs));
  for (;;) {
    if (Clock::now() >= deadline) return false;
    if (try_connect(port, timing.attempt)) return true;
    std::this_thread::sleep_for(timing.pause);
  }
}

}  // namespace vexa::runner
