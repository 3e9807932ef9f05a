// A connection to the window that runs on a data folder, for the command
// line and the MCP server: one request at a time, each answered in turn.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/channel.hpp"
#include "runner/result.hpp"

namespace vexa::control {

using nlohmann::json;

// The data folder the window uses: $XDG_DATA_HOME (absolute) or
// ~/.local/share, joined with the application's identifier.
Result<std::string> data_folder();

// This program's own path, to start the window with.
std::string own_program();

// A request the window refused; `candidates` are the doors a name could mean
// (empty when it matched none) when the refusal was about a door's name.
struct Refusal {
  std::string text;
  std::optional<std::vector<std::string>> candidates;
};

class Client {
 public:
  // Connects to the window on `folder`. When none runs there and `program`
  // is given, starts it (told on `notice`) and waits for its window.
  static Result<Client> open(const std::string& folder, const std::string& program = {},
                             void (*notice)(const std::string&) = nullptr);

  Client(Client&& other) noexcept;
  Client& operator=(Client&&) = delete;
  Client(const Client&) = delete;
  ~Client();

  // The answer's value, or why the window (or the connection) refused.
  std::variant<json, Refusal> request(const std::string& method,
                                      const json& params = json::object());

  // The same, with a refusal's text as the error.
  Result<json> call(const std::string& method, const json& params = json::object());

 private:
  explicit Client(int fd);
  int fd_;
  LineReader reader_;
};

}  // namespace vexa::control
