// The window-shell services the page calls directly (picker, home folder,
// opener, host-side POST, waiting for an address, notifications, copying and
// saving a run's log), with their permission checks.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "runner/result.hpp"
#include "shell/shell.hpp"

namespace vexa::app {

class Services {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;

  explicit Services(shell::Shell& shell);

  // False, and `done` untouched, when `name` is no service.
  bool dispatch(std::string_view name, const nlohmann::json& args, const Done& done);

 private:
  shell::Shell& shell_;
};

}  // namespace vexa::app
