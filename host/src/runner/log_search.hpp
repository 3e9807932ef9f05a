// Searching a run log's file: which records' texts, as plain text (escape
// sequences removed), hold a string or match a regular expression (PCRE2,
// compiled to machine code where the platform allows).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runner/result.hpp"

namespace vexa::runner {

struct LogQuery {
  std::string text;
  bool regex = false;  // else a plain substring
  bool caseSensitive = false;
};

struct LogMatches {
  std::size_t total = 0;             // whole records in the file
  std::vector<std::size_t> matches;  // 0-based record indexes, ascending
  bool truncated = false;            // more records matched than were kept
};

inline constexpr std::size_t kMaxLogMatches = 100'000;

// Each record's work is bounded: a pattern that backtracks without end fails
// the search ("The regular expression is too costly: ...") instead of running
// on. An invalid pattern fails with "Invalid regular expression: {reason}".
// A last record without its line feed is not searched; a line that is no
// record is searched whole. A missing or unreadable file fails.
Result<LogMatches> search_run_log(const std::string& path, const LogQuery& query,
                                  std::size_t maxMatches = kMaxLogMatches);

}  // namespace vexa::runner
