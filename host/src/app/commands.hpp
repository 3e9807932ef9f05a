// The host's commands: decodes each call's arguments and runs it on the
// runner. Everything but wait_for_port, read_run_log and stop_port_owner
// finishes before dispatch returns.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "runner/procs.hpp"
#include "runner/result.hpp"
#include "runner/run_log.hpp"
#include "runner/settings.hpp"

namespace vexa::app {

class Commands {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;
  using Post = std::function<void(std::function<void()>)>;  // onto the main loop

  Commands(runner::Procs& procs, runner::AppDataDir appData, Post post);

  // False, and `done` untouched, when `name` is none of the commands.
  bool dispatch(std::string_view name, const nlohmann::json& args, const Done& done);

 private:
  runner::Procs& procs_;
  runner::AppDataDir appData_;
  runner::RunLogs logs_;
  Post post_;
};

}  // namespace vexa::app
