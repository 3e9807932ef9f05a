// `vexa-home mcp`: a Model Context Protocol server on stdin and stdout
// (JSON-RPC 2.0, one message a line) whose tools list, start and stop doors
// and read and search their runs' logs through the window on the data folder.
#pragma once

#include <string>

namespace vexa::control {

// Serves until stdin ends; the exit status.
int serve_mcp(const std::string& folder);

}  // namespace vexa::control
