// Carries runner events to the page: any thread queues an event, the main
// loop hands what is queued to the page in one call, in the order the events
// were queued. One batch is in the page at a time and a batch is bounded in
// size, so a flood of output reaches the page in pieces with room between
// them for the page's own work; events queue up meanwhile, none is dropped.
// The queue is bounded: while it holds more than kMaxBacklogBytes, `log`
// waits until the page has taken a batch, so a reader stops reading its pipe
// and the child waits on it as it would on a slow terminal.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
  static constexpr std::size_t kMaxBacklogBytes = 4 * 1024 * 1024;

  // `post` runs work on the main loop; `deliver` gets a flat JSON array:
  // each event's name, then its payload's values (log: procId, stream, line;
  // exit: procId, code; log-lost: runId, reason; control: id, method, params).
  EventRelay(Post post, Deliver deliver);

  // Runner threads, never the main thread: waits while the queue is full.
  void log(runner::LogEvent event) override;
  // Never waits.
  void exit(runner::ExitEvent event) override;
  // A run's log file lost lines from now on (a full disk, say). Never waits.
  void log_lost(const std::string& runId, const std::string& reason);

  // A request from outside the window for the page to answer. Never waits.
  void control(std::uint64_t id, const std::string& method, const std::string& paramsJson);

  // Stops delivery for good (the window is gone) and releases waiting loggers.
  void close();

 private:
  void push(std::string item, bool wait);
  void flush();
  void delivered();

  Post post_;
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable roomy_;  // the queue fell below its bound, or closed
  std::deque<std::string> pending_;
  std::size_t pendingBytes_ = 0;
  bool busy_ = false;  // a flush is posted or a batch is in the page
  bool closed_ = false;
};

}  // namespace vexa::app
