// Plain text of the window's answers, for a terminal and for an agent.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexa::control {

// One door a line under a header: project, title, kind, state, id.
std::string door_table(const nlohmann::json& doors);

// One line about a run: door, project, id, state, since when, ports,
// restarts, CPU and memory.
std::string run_summary(const nlohmann::json& run);

}  // namespace vexa::control
