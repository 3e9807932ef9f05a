// Work that may take long (a wait, a large file) runs on a thread of its own
// and answers the page from the main loop.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "runner/result.hpp"

namespace vexa::app {

using Answer = std::function<void(Result<nlohmann::json>)>;
using PostTask = std::function<void(std::function<void()>)>;  // onto the main loop

// Runs `work` (which answers a Result<json>) on a worker thread and calls
// `done` with it on the main thread. The reply stays on the main thread: the
// worker carries only a pointer to it, handed back (and freed) by the posted
// answer.
template <typename Work>
void answer_from_worker(const PostTask& post, const Answer& done, Work work) {
  auto* reply = new Answer(done);
  std::thread([post, reply, work = std::move(work)]() mutable {
    auto answer = work();
    post([reply, answer = std::move(answer)] {
      std::unique_ptr<Answer>(reply)->operator()(answer);
    });
  }).detach();
}

}  // namespace vexa::app
