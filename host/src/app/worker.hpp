// Work that may take long (a wait, a large file) runs off the main loop and
// answers the page from it: on a thread of its own, or in turn on a serial
// worker where the order of calls matters.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "runner/result.hpp"

namespace vexa::app {

using Answer = std::function<void(Result<nlohmann::json>)>;
using PostTask = std::function<void(std::function<void()>)>;  // onto the main loop

// Runs tasks one at a time, in the order given, on one thread of its own.
// Destroying it runs the tasks still queued, then ends the thread.
class SerialWorker {
 public:
  SerialWorker() : thread_([this] { loop(); }) {}
  ~SerialWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void run(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

// Wraps `work` (which answers a Result<json>) into a task that calls `done`
// with its answer on the main thread. The reply stays on the main thread: the
// task carries only a pointer to it, handed back (and freed) by the posted
// answer.
template <typename Work>
std::function<void()> answering(const PostTask& post, const Answer& done, Work work) {
  auto* reply = new Answer(done);
  return [post, reply, work = std::move(work)]() mutable {
    auto answer = work();
    post([reply, answer = std::move(answer)] {
      std::unique_ptr<Answer>(reply)->operator()(answer);
    });
  };
}

// Runs `work` on a worker thread of its own.
template <typename Work>
void answer_from_worker(const PostTask& post, const Answer& done, Work work) {
  std::thread(answering(post, done, std::move(work))).detach();
}

// Runs `work` on `worker`, after whatever was given to it before.
template <typename Work>
void answer_in_turn(SerialWorker& worker, const PostTask& post, const Answer& done, Work work) {
  worker.run(answering(post, done, std::move(work)));
}

}  // namespace vexa::app
