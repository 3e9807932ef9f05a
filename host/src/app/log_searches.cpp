/*
 * Runs searches on up to kWorkers threads, each started only when a search finds no idle worker,
 * and keeps per file the stop source of the newest search so that a newer one can stop it. Each
 * answer is posted to the main loop, which frees the reply.
 */
#include "app/log_searches.hpp"

#include "runner/log_lines.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

// Which records of a run's log match, counted from the first one kept (and
// how many were dropped before it, when some were); null when the run has
// no file.
Result<json> search_log(const std::string& file, const runner::LogQuery& query,
                        std::stop_token stop) {
  const auto found = runner::search_run_log(file, query, runner::kMaxLogMatches, std::move(stop));
  if (!found)
    return runner::log_missing(file) ? Result<json>(json(nullptr))
                                     : Result<json>(Error{found.error()});
  json answer{
      {"total", found->total}, {"matches", found->matches}, {"truncated", found->truncated}};
  if (found->dropped > 0) answer["dropped"] = found->dropped;
  return answer;
}

}  // namespace

LogSearches::LogSearches(PostTask post) : post_(std::move(post)) {}

LogSearches::~LogSearches() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Every queued job is either its file's newest or already stopped, so after this all of them
    // answer as replaced; workers drain the queue before they return.
    for (auto& [file, stop] : latest_) stop.request_stop();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void LogSearches::search(std::string file, runner::LogQuery query, const Answer& done) {
  auto job = std::make_shared<Job>(Job{std::move(file), std::move(query), new Answer(done), {}});
  {
    std::lock_guard lock(mutex_);
    auto& latest = latest_[job->file];
    // Stops the previous search of this file, whether still queued or running; for a file not yet
    // seen this stops a fresh source no job holds.
    latest.request_stop();
    latest = job->stop;
    queue_.push_back(job);
    if (idle_ == 0 && workers_.size() < kWorkers) workers_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void LogSearches::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing, nothing left to answer
    const auto job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    answer(*job, job->stop.stop_requested()
                     ? Result<json>(Error{runner::kSearchReplaced})
                     : search_log(job->file, job->query, job->stop.get_token()));
    lock.lock();
    // Forgets the file only when no newer search replaced this one, compared by shared stop state.
    if (const auto it = latest_.find(job->file); it != latest_.end() && it->second == job->stop)
      latest_.erase(it);
  }
}

void LogSearches::answer(Job& job, Result<json> result) {
  post_([reply = job.reply, result = std::move(result)] {
    std::unique_ptr<Answer>(reply)->operator()(result);
  });
}

}  // namespace vexa::app
