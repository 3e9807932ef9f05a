// The host's commands: decodes each call's arguments and runs it on the
// runner. What may block or take long (waiting for a port, reading /proc,
// stopping a port's holder, reading a file or folder, a folder's git state, the commands of run
// logs) answers from a worker thread through the main loop; the rest
// finishes before dispatch returns. Writing, ending, pruning and removing run
// logs take turns on one worker, in the order the calls came.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/log_searches.hpp"
#include "app/worker.hpp"
#include "runner/log_reader.hpp"
#include "runner/procs.hpp"
#include "runner/result.hpp"
#include "runner/run_log.hpp"
#include "runner/settings.hpp"

namespace vexa::app {

class Commands {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;
  using Post = std::function<void(std::function<void()>)>;  // onto the main loop

  // `onLogLost` hears, from the writing thread, when a run's log first loses lines.
  Commands(runner::Procs& procs, runner::AppDataDir appData, Post post,
           runner::RunLogs::OnLost onLogLost = {});

  // False, and `done` untouched, when `name` is none of the commands.
  bool dispatch(std::string_view name, const nlohmann::json& args, const Done& done);

 private:
  runner::Procs& procs_;
  runner::AppDataDir appData_;
  runner::RunLogs logs_;
  std::shared_ptr<runner::RunLogReader> reader_;  // shared with the workers reading
  Post post_;
  SerialWorker logWork_;                   // ends (running what is queued) before the rest
  std::unique_ptr<LogSearches> searches_;  // last: its workers stop first
};

}  // namespace vexa::app
