// Stops the process that holds a TCP port, for a person who asked for it by
// port and pid. Everything is checked again here, whatever the caller says:
// the pid must still listen on that port and belong to this user. Blocking:
// call it from a worker thread, never from the main loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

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
// user, or when it is this process.
Status stop_port_owner(uint16_t port, pid_t pid, PortStopTiming timing = {});

}  // namespace vexa::runner
