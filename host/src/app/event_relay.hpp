// Carries runner events to the page: any thread queues an event, the main
// loop hands what is queued to the page in one call, in the order the events
// were queued. One batch is in the page at a time and a batch is bounded in
// size, so a flood of output reaches the page in pieces with room between
// them for the page's own work; events queue up meanwhile, none is dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "runner/events.hpp"

namespace vexa::app {

class EventRelay : public runner::EventSink {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Main thread; the page calls `done` once it has taken the batch.
  using Deliver = std::function<void(const std::string& batch, std::function<void()> done)>;

  static constexpr std::size_t kMaxBatchBytes = 128 * 1024;

  // `post` runs work on the main loop; `deliver` gets a flat JSON array:
  // each event's name, then its payload's values (log: procId, stream, line;
  // exit: procId, code).
  EventRelay(Post post, Deliver deliver);

  void log(runner::LogEvent event) override;
  void exit(runner::ExitEvent event) override;

  // Stops delivery for good (the window is gone).
  void close();

 private:
  void push(std::string item);
  void flush();
  void delivered();

  Post post_;
  Deliver deliver_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool busy_ = false;  // a flush is posted or a batch is in the page
  bool closed_ = false;
};

}  // namespace vexa::app
