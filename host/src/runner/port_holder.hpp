// Stops the process that holds a TCP port, for a person who asked for it by
// port and pid. Everything is checked again here, whatever the caller says:
// the pid must still listen on that port and belong to this user. Blocking:
// call it from a worker thread, never from the main loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "runner/procs.hpp"
#include "runner/result.hpp"

namespace vexa::runner {

struct PortStopTiming {
  std::chrono::milliseconds grace = kStopGrace;  // after SIGTERM, before SIGKILL
  std::chrono::milliseconds freed{5000};         // for the port to close once the process is gone
};

// Sends SIGTERM to `pid` (to its whole group when it leads a group of its
// own that is not ours), SIGKILL once the grace period is over, and answers
// once the port is free. Refuses, signalling nothing, when `port` is 0, when
// `pid` is not the process that listens on it, when it belongs to another
// user, when it is this process, when it is the user's session or service
// manager (a child of pid 1 that leads the session this app runs in, or that
// starts processes into sessions of their own, as a service manager does),
// or, given `startedAtMs` (as port_owner told it), when the process now
// under that pid started at another time.
Status stop_port_owner(uint16_t port, pid_t pid, std::optional<int64_t> startedAtMs = {},
                       PortStopTiming timing = {});

}  // namespace vexa::runner
