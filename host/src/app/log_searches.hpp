// Searches of run logs, at most a few at a time, each answered from its
// worker through the main loop. A new search of a log stops the one before
// it (queued or running), which answers "The search was replaced by a newer
// one"; searches past the workers' number wait their turn.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/worker.hpp"
#include "runner/log_search.hpp"

namespace vexa::app {

class LogSearches {
 public:
  static constexpr std::size_t kWorkers = 2;

  explicit LogSearches(PostTask post);
  // Stops every search; each still answers, through `post`.
  ~LogSearches();
  LogSearches(const LogSearches&) = delete;
  LogSearches& operator=(const LogSearches&) = delete;

  // Searches the log at `file`; `done` hears the matches as JSON (null when
  // the file does not exist) or the failure, on the main loop.
  void search(std::string file, runner::LogQuery query, const Answer& done);

 private:
  struct Job {
    std::string file;
    runner::LogQuery query;
    Answer* reply;  // freed by the answer posted to the main loop
    std::stop_source stop;
  };

  void work();
  void answer(Job& job, Result<nlohmann::json> result);

  PostTask post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool closing_ = false;
  std::deque<std::shared_ptr<Job>> queue_;
  std::map<std::string, std::stop_source> latest_;  // by file: the newest search's
  std::vector<std::thread> workers_;                // started as searches come, up to kWorkers
  std::size_t idle_ = 0;
};

}  // namespace vexa::app
