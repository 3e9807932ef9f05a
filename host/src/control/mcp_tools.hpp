// The MCP server's tools: their descriptions with input schemas, and each
// call as a request to the window, answered in plain text for an agent.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexa::control {

struct ToolResult {
  std::string text;
  bool isError = false;
};

nlohmann::json tool_list();
bool is_tool(const std::string& name);

// Never throws: a refusal, a bad argument or an unreachable window is a
// result with `isError`.
ToolResult run_tool(const std::string& folder, const std::string& name,
                    const nlohmann::json& arguments);

}  // namespace vexa::control
