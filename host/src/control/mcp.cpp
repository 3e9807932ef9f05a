/*
 * Serves MCP on stdin and stdout: each non-empty line is parsed as a JSON-RPC 2.0 message,
 * checked, and handled as initialize, ping, tools/list or tools/call, and send writes each reply
 * as one line. tools/call runs on a detached thread, so a tool that waits for a run does not hold
 * up the reading of later messages. The mutex out keeps replies from those threads and from the
 * loop from interleaving. The tools reach the window on the data folder through run_tool.
 */
#include "control/mcp.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/config.hpp"
#include "control/client.hpp"
#include "control/log_window.hpp"
#include "control/mcp_tools.hpp"
#include "control/texts.hpp"

namespace vexa::control {
namespace {

// Newest first; an unknown version asked for gets the newest.
constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18",
                                                               "2025-03-26", "2024-11-05"};

// The error codes JSON-RPC 2.0 sets for these cases.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Held around each whole-line write to stdout, which the loop and any tool threads share.
std::mutex out;

void send(const json& message) {
  // The replace handler stops dump from throwing on invalid UTF-8 in a string, such as a log line,
  // and substitutes the bad bytes; the text is built before the lock so formatting does not hold
  // it.
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void answer(const json& id, json result) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void fail(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

json initialize(const json& params) {
  // Missing params or a missing version give an empty string, which is not in the list, so the
  // newest version is answered; a listed version such as "2025-06-18" is echoed back.
  const std::string asked = params.is_object() ? params.value("protocolVersion", "") : "";
  const bool known = std::find(kProtocolVersions.begin(), kProtocolVersions.end(), asked) !=
                     kProtocolVersions.end();
  // listChanged is false because the tool list is fixed.
  return {{"protocolVersion", known ? asked : std::string(kProtocolVersions.front())},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo",
           {{"name", "vexa-home"},
            {"title", std::string(app::config::kProductName)},
            {"version", std::string(app::config::kVersion)}}},
          {"instructions",
           "Start, watch and stop the doors of VEXA Home (dev servers, scripts, flows) and read "
           "their output. Runs started here show in the app's window like any other."}};
}

void call_tool(const std::string& folder, const json& id, const json& params) {
  const std::string name = params.value("name", "");
  const json arguments = params.value("arguments", json::object());
  // An unknown tool is a protocol error, while a known tool's failure comes back as a result with
  // isError.
  if (!is_tool(name)) return fail(id, kInvalidParams, "Unknown tool: " + name);
  // Non-object arguments are passed as null, which Arguments reads as an empty object.
  const ToolResult result = run_tool(folder, name, arguments.is_object() ? arguments : json());
  answer(id, {{"content", json::array({{{"type", "text"}, {"text", result.text}}})},
              {"isError", result.isError}});
}

// Only strings and integers count as ids; null, fractions, objects and arrays are refused.
bool valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

int serve_mcp(const std::string& folder) {
  std::string line;
  while (std::getline(std::cin, line)) {
    // "\r" is the blank line of a client that ends its lines with CRLF.
    if (line.empty() || line == "\r") continue;
    // Without exceptions, bad JSON yields a discarded value; the reply's id is null because none
    // could be read.
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded()) {
      fail(nullptr, kParseError, "Parse error");
      continue;
    }
    if (!message.is_object() || message.value("jsonrpc", json()) != "2.0") {
      fail(nullptr, kInvalidRequest, "Invalid request: one JSON-RPC 2.0 object a line");
      continue;
    }
    // Answers to requests of ours (there are none) and notifications need no reply.
    if (!message.contains("method")) continue;
    // A message without an id is a notification and gets no reply, even when its method is
    // unknown.
    if (!message.contains("id")) continue;
    const json id = message["id"];
    if (!valid_id(id) || !message["method"].is_string()) {
      fail(nullptr, kInvalidRequest, "Invalid request");
      continue;
    }
    const std::string method = message["method"];
    // A params value that is present but not an object reaches initialize as such and is treated
    // as empty there, while tools/call refuses it.
    const json params = message.value("params", json::object());
    if (method == "initialize") {
      answer(id, initialize(params));
    } else if (method == "ping") {
      answer(id, json::object());
    } else if (method == "tools/list") {
      answer(id, {{"tools", tool_list()}});
    } else if (method == "tools/call") {
      if (!params.is_object()) {
        fail(id, kInvalidParams, "tools/call needs a name and arguments");
        continue;
      }
      // A call may wait for a run; the next messages are read meanwhile.
      std::thread([folder, id, params] { call_tool(folder, id, params); }).detach();
    } else {
      fail(id, kMethodNotFound, "Method not found: " + method);
    }
  }
  std::lock_guard lock(out);  // a call still answering finishes its line first
  return 0;
}

}  // namespace vexa::control
