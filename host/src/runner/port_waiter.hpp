// Waits until a TCP port on 127.0.0.1 accepts a connection. Blocking: call it
// from a worker thread, never from the main loop.
#pragma once

#include <chrono>
#include <cstdint>

namespace vexa::runner {

struct PortWaitTiming {
  std::chrono::milliseconds attempt{300};
  std::chrono::milliseconds pause{400};
};

// True as soon as one connection succeeds; false once the deadline (tested
// before each attempt) has passed.
bool wait_for_port(uint16_t port, uint64_t timeoutMs, PortWaitTiming timing = {});

}  // namespace vexa::runner
