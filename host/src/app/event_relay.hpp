// Carries runner events to the page: any thread queues an event, the main
// loop delivers everything queued in one script evaluation per turn, in the
// order the events were queued.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "runner/events.hpp"

namespace vexa::app {

class EventRelay : public runner::EventSink {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(const std::string& batch)>;  // main thread

  // `post` runs work on the main loop; `deliver` gets a JSON array of
  // [event name, payload] pairs.
  EventRelay(Post post, Deliver deliver);

  void log(runner::LogEvent event) override;
  void exit(runner::ExitEvent event) override;

  // Stops delivery for good (the window is gone).
  void close();

 private:
  void push(const std::string& item);
  void flush();

  Post post_;
  Deliver deliver_;
  std::mutex mutex_;
  std::string pending_;  // comma-separated items, without the brackets
  bool closed_ = false;
};

}  // namespace vexa::app
