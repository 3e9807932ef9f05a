#include "app/event_relay.hpp"

#include <nlohmann/json.hpp>

namespace vexa::app {
namespace {
using json = nlohmann::ordered_json;

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

EventRelay::EventRelay(Post post, Deliver deliver)
    : post_(std::move(post)), deliver_(std::move(deliver)) {}

void EventRelay::log(runner::LogEvent event) {
  push(dump(json::array(
      {"door://log",
       json{{"procId", std::move(event.procId)}, {"stream", event.stream}, {"line", std::move(event.line)}}})));
}

void EventRelay::exit(runner::ExitEvent event) {
  push(dump(json::array({"door://exit", json{{"procId", std::move(event.procId)},
                                             {"code", event.code ? json(*event.code) : json(nullptr)}}})));
}

void EventRelay::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

void EventRelay::push(const std::string& item) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    first = pending_.empty();
    if (!first) pending_ += ',';
    pending_ += item;
  }
  if (first) post_([this] { flush(); });
}

void EventRelay::flush() {
  std::string batch = "[";
  {
    std::lock_guard lock(mutex_);
    if (closed_ || pending_.empty()) return;
    batch += pending_;
    pending_.clear();
  }
  batch += ']';
  deliver_(batch);
}

}  // namespace vexa::app
