// The window side of the command line and the MCP server. Each request from
// the folder's socket is checked here the way the bridge checks a command's
// arguments; log reads are answered by the host's own log commands, and the
// rest goes to the page as a "door://control" event, whose run engine
// answers it through the command answer_control. The page says with
// serve_control that it listens, and whether outside requests may start and
// stop doors; until then requests wait.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/instance.hpp"

namespace vexa::app {

class ControlRelay {
 public:
  using Post = std::function<void(std::function<void()>)>;  // onto the main loop
  // Main thread: hands a checked request to the page.
  using ToPage = std::function<void(std::uint64_t id, const std::string& method,
                                    const nlohmann::json& params)>;

  // Requests waiting for the page to listen; more are refused.
  static constexpr std::size_t kMaxWaiting = 64;

  ControlRelay(Post post, Commands& commands, ToPage toPage);

  // Any thread: one request line from the socket.
  void serve(std::string request, ControlAnswer answer);

  // Main thread: the page's serve_control and answer_control. False, and
  // `done` untouched, when `name` is neither.
  bool dispatch(std::string_view name, const nlohmann::json& args, const Commands::Done& done);

 private:
  void handle(const std::string& request, ControlAnswer answer);
  void relay(std::string method, nlohmann::json params, ControlAnswer answer);

  struct Waiting {
    std::string method;
    nlohmann::json params;
    ControlAnswer answer;
  };

  Post post_;
  Commands& commands_;
  ToPage toPage_;
  // Main thread only.
  bool listening_ = false;
  bool startDoors_ = true;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, ControlAnswer> pending_;
  std::deque<Waiting> waiting_;
};

}  // namespace vexa::app
