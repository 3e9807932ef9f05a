// Searching a run log's file: which records' texts, as plain text (escape
// sequences removed), hold a string or match a regular expression (PCRE2,
// compiled to machine code where the platform allows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "runner/result.hpp"

namespace vexa::runner {

struct LogQuery {
  std::string text;
  bool regex = false;  // else a plain substring
  bool caseSensitive = false;
};

// Records are counted from the first one kept, as a read counts them:
// `dropped` records before it were dropped to keep the budget.
struct LogMatches {
  std::size_t total = 0;             // whole records in the file
  std::vector<std::size_t> matches;  // 0-based record indexes, ascending
  bool truncated = false;            // more records matched than were kept
  std::size_t dropped = 0;
};

inline constexpr std::size_t kMaxLogMatches = 100'000;

// Matching steps a search may spend beyond the few that each record gets for
// free (some per record and per byte of its text): far more than a sane
// pattern needs over any log, few enough to end a runaway one in seconds.
inline constexpr std::uint64_t kSearchStepBudget = 50'000'000;

// The work is bounded per record and for the whole search: a pattern that
// backtracks without end fails it ("The regular expression is too costly:
// ...") instead of running on. An invalid pattern fails with "Invalid regular
// expression: {reason}". A stop requested through `stop` ends the search
// before its next record with "The search was replaced by a newer one".
// A last record without its line feed is not searched; a line that is no
// record is searched whole. A missing or unreadable file fails.
Result<LogMatches> search_run_log(const std::string& path, const LogQuery& query,
                                  std::size_t maxMatches = kMaxLogMatches,
                                  std::stop_token stop = {},
                                  std::uint64_t stepBudget = kSearchStepBudget);

inline constexpr const char* kSearchReplaced = "The search was replaced by a newer one";

}  // namespace vexa::runner
