// Linux: the process is held through a pidfd from before the checks to the
// last signal, so its pid (and the group it leads) cannot pass to another
// process meanwhile, and its end is awaited by polling that descriptor.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "runner/group_stats.hpp"
#include "runner/port_holder.hpp"

namespace vexa::runner {
namespace {

using namespace std::chrono_literals;

// Closes the descriptor at the end of the scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A signal that interrupts the wait does not cut it short.
bool ended_within(int pidfd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// A start time read twice may differ by the boot time's rounding to seconds
// after the clock was set; a pid taken by another process differs more.
constexpr int64_t kSameStartMs = 1000;

// The uid that owns the process's /proc entry: its effective uid.
bool owned_by_us(pid_t pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

}  // namespace

Status stop_port_owner(uint16_t port, pid_t pid, std::optional<int64_t> startedAtMs,
                       PortStopTiming timing) {
  const std::string who = "Process " + std::to_string(pid);
  if (port == 0) return Error{"Port 0 is not a port to free"};
  if (pid <= 1) return Error{who + " is not one to stop"};
  if (pid == ::getpid()) return Error{who + " is this app"};
  const Fd pidfd{::pidfd_open(pid, 0)};
  if (pidfd.fd < 0) return Error{who + " is not running"};

  const auto owner = port_owner(port);
  if (!owner || owner->pid != pid)
    return Error{who + " does not listen on port " + std::to_string(port)};
  if (owner->uid != ::getuid() || !owned_by_us(pid)) return Error{who + " belongs to another user"};
  if (startedAtMs && (!owner->startedAtMs || std::abs(*owner->startedAtMs - *startedAtMs) > kSameStartMs))
    return Error{who + " is not the process that was asked about: it started at another time"};
  if (owner->ppid == 1 && (owner->sid == ::getsid(0) || [&] {
        const auto sessions = child_sessions(pid);
        return std::any_of(sessions.begin(), sessions.end(), [&](pid_t s) { return s != owner->sid; });
      }())) {
    return Error{who + " is the user's session or service manager"};
  }

  // A group of its own is stopped whole (a dev server's helpers go with it);
  // a process inside someone else's group, or ours, is stopped alone.
  const bool whole_group = owner->pgid == pid && pid != ::getpgrp();
  const auto send = [&](int sig) {
    if (whole_group)
      ::kill(-pid, sig);
    else
      ::pidfd_send_signal(pidfd.fd, sig, nullptr, 0);
  };
  send(SIGTERM);
  if (!ended_within(pidfd.fd, timing.grace)) {
    send(SIGKILL);
    if (!ended_within(pidfd.fd, timing.freed)) return Error{who + " did not end"};
  }

  // Children that share the socket may hold the port a little longer.
  const auto deadline = std::chrono::steady_clock::now() + timing.freed;
  while (port_owner(port)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return Error{"Port " + std::to_string(port) + " is still in use"};
    std::this_thread::sleep_for(50ms);
  }
  return ok();
}

}  // namespace vexa::runner
