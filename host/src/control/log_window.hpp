// A run's kept log read through the window: the end of it, the lines after
// a point, and the lines a search finds, as plain text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/client.hpp"

namespace vexa::control {

struct LogLine {
  std::uint64_t number;  // from 1, counted from the first line kept
  std::int64_t ms;       // arrival
  std::string text;      // escape sequences removed
};

struct LogWindow {
  std::uint64_t total = 0;    // lines kept
  std::uint64_t dropped = 0;  // lines before the first kept, dropped to keep the budget
  std::vector<LogLine> lines;
};

// Lines from index `from` (0 is the first kept), at most `count`.
Result<LogWindow> read_lines(Client& client, const std::string& runId, std::uint64_t from,
                             std::uint64_t count);

// The last `count` lines.
Result<LogWindow> read_tail(Client& client, const std::string& runId, std::uint64_t count);

struct Found {
  std::uint64_t matches = 0;   // every match
  bool truncated = false;      // the search stopped counting
  std::vector<LogLine> lines;  // the last `limit` matches, oldest first, numbered as kept now
};

// An invalid pattern fails with "Invalid regular expression: {reason}".
Result<Found> search_lines(Client& client, const std::string& runId, const std::string& query,
                           bool regex, bool caseSensitive, std::uint64_t limit);

// Calls `line` for each line from `from` on while the run goes on, then for
// the rest; answers the run's last state (its run_info) once it has ended.
Result<json> follow_run(Client& client, const std::string& runId, std::uint64_t from,
                        const std::function<void(const LogLine&)>& line,
                        const std::function<bool(const json& info)>& enough = {});

}  // namespace vexa::control
