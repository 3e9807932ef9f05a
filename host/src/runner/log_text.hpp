// A run's log as plain text, for the clipboard or a file of the person's
// choosing: each record's text, escape sequences removed, one a line, led by
// its arrival time in local time ("HH:MM:SS.mmm ") when asked for.
#pragma once

#include <cstddef>
#include <string>

#include "runner/result.hpp"

namespace vexa::runner {

// The clipboard takes at most this much text.
inline constexpr std::size_t kMaxCopyBytes = std::size_t{1} << 30;

// The whole text. Texts that are not valid UTF-8 are made so (lossy). A text
// longer than `maxBytes` fails, once that much is read, with "This log is
// too large to copy (over {maxBytes}): save it to a file instead".
Result<std::string> run_log_text(const std::string& path, bool times,
                                 std::size_t maxBytes = kMaxCopyBytes);

// Writes the same text to `target` with replace_file (atomic_file.hpp), the
// way every file the host writes whole is written: a failed save leaves
// `target` as it was and no other file behind.
Status save_run_log_text(const std::string& path, const std::string& target, bool times);

}  // namespace vexa::runner
