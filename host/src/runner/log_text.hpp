// A run's log as plain text, for the clipboard or a file of the person's
// choosing: each record's text, escape sequences removed, one a line, led by
// its arrival time in local time ("HH:MM:SS.mmm ") when asked for. Where the
// log's first records were dropped to keep the budget, a first line says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/result.hpp"

namespace vexa::runner {

// The clipboard takes at most this much text.
inline constexpr std::size_t kMaxCopyBytes = std::size_t{1} << 30;

struct LogTextOptions {
  bool times = false;  // each line led by its arrival time
  // The budget of all run logs, which the line about dropped records names;
  // without it that line is left out.
  std::optional<std::uint64_t> budgetMb;
};

// "The first 1,234,567 lines were dropped to keep run logs within 500 MB.",
// or "… within their budget." where the budget is not known.
std::string dropped_note(std::uint64_t dropped, std::optional<std::uint64_t> budgetMb);

// The whole text. Texts that are not valid UTF-8 are made so (lossy). A text
// longer than `maxBytes` fails, once that much is read, with "This log is
// too large to copy (over {maxBytes}): save it to a file instead".
Result<std::string> run_log_text(const std::string& path, const LogTextOptions& options,
                                 std::size_t maxBytes = kMaxCopyBytes);

// Writes the same text to `target` with replace_file (atomic_file.hpp), the
// way every file the host writes whole is written: a failed save leaves
// `target` as it was and no other file behind.
Status save_run_log_text(const std::string& path, const std::string& target,
                         const LogTextOptions& options);

}  // namespace vexa::runner
