// One running host per data folder. The first start holds a lock in the
// folder and listens on a socket beside it (control/channel.hpp); a later
// start on the same folder asks that host to bring its window to the front
// and writes nothing. The same socket carries the requests of the command
// line and the MCP server.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vexa::app {

enum class Claim {
  kHeld,         // this start owns the folder
  kRaised,       // another host owns it and was asked to show its window
  kUnreachable,  // another host owns it but did not answer
};

// Answers one request with its JSON text; at most once, from any thread.
using ControlAnswer = std::function<void(std::string)>;
// Takes one request (a line of JSON text) other than "raise".
using ControlServe = std::function<void(std::string request, ControlAnswer answer)>;

// How long a connection waits for the answer to one of its requests.
inline constexpr std::chrono::seconds kControlAnswerTime{60};
// Connections served at once; more are refused.
inline constexpr int kMaxControlConnections = 16;

// `raise` runs on a thread of its own each time a later start asks for the
// window; `serve` gets every other request, each connection's one at a time.
// Only this user's processes are served. Failing to make the folder or the
// lock leaves it unguarded (kHeld): the host then starts as it would without
// the guard.
Claim claim_data_folder(const std::string& folder, std::function<void()> raise,
                        ControlServe serve = {});

}  // namespace vexa::app
