/*
 * Queues each runner event as the text of its flat JSON values and hands the queue to the page in
 * batches: `push` appends under the mutex and posts a `flush` only when none is in flight, `flush`
 * takes a bounded batch off the front, and the page's `done` leads to `delivered`, which flushes
 * again while anything is left.
 */
#include "app/event_relay.hpp"

#include <nlohmann/json.hpp>

namespace vexa::app {
namespace {

std::string json_string(const std::string& text) {
  // Replaces invalid UTF-8 instead of throwing, so a child's raw bytes still make a JSON string.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

EventRelay::EventRelay(Post post, Deliver deliver)
    : post_(std::move(post)), deliver_(std::move(deliver)) {}

void EventRelay::log(runner::LogEvent event) {
  push(R"("door://log",)" + json_string(event.procId) + ",\"" + event.stream + "\"," +
           json_string(event.line),
       true);
}

void EventRelay::exit(runner::ExitEvent event) {
  push(R"("door://exit",)" + json_string(event.procId) + "," +
           (event.code ? std::to_string(*event.code) : "null"),
       false);
}

void EventRelay::log_lost(const std::string& runId, const std::string& reason) {
  push(R"("door://log-lost",)" + json_string(runId) + "," + json_string(reason), false);
}

void EventRelay::control(std::uint64_t id, const std::string& method,
                         const std::string& paramsJson) {
  push(R"("door://control",)" + std::to_string(id) + "," + json_string(method) + "," + paramsJson,
       false);
}

void EventRelay::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Dropping the queue here is why a later `flush` or `delivered` finds nothing to send.
    pending_.clear();
    pendingBytes_ = 0;
  }
  roomy_.notify_all();
}

void EventRelay::push(std::string item, bool wait) {
  {
    std::unique_lock lock(mutex_);
    // The bound is checked before adding, so the queue can pass kMaxBacklogBytes by one item.
    if (wait) roomy_.wait(lock, [&] { return closed_ || pendingBytes_ <= kMaxBacklogBytes; });
    if (closed_) return;
    pendingBytes_ += item.size();
    pending_.push_back(std::move(item));
    if (busy_) return;
    busy_ = true;
  }
  post_([this] { flush(); });
}

void EventRelay::flush() {
  std::string batch = "[";
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // At least one item always goes in, however large, and the last one taken may carry the batch
    // past kMaxBatchBytes.
    while (!pending_.empty() && batch.size() < kMaxBatchBytes) {
      if (batch.size() > 1) batch += ',';
      batch += pending_.front();
      pendingBytes_ -= pending_.front().size();
      pending_.pop_front();
    }
  }
  roomy_.notify_all();
  batch += ']';
  deliver_(batch, [this] { delivered(); });
}

void EventRelay::delivered() {
  {
    std::lock_guard lock(mutex_);
    busy_ = !closed_ && !pending_.empty();
    if (!busy_) return;
  }
  flush();
}

}  // namespace vexa::app
