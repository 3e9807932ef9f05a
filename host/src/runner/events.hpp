// The two kinds of event the process runner reports, and the sink that
// receives them. Sinks are called from runner threads.
#pragma once

#include <optional>
#include <string>

namespace vexa::runner {

struct LogEvent {
  std::string procId;
  const char* stream;  // "stdout" or "stderr"
  std::string line;
};

struct ExitEvent {
  std::string procId;
  std::optional<int> code;  // none after a signal or a failed wait
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Both may be called from any thread, concurrently.
  virtual void log(LogEvent event) = 0;
  virtual void exit(ExitEvent event) = 0;
};

}  // namespace vexa::runner
