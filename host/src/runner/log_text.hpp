// A run's log as plain text, for the clipboard or a file of the person's
// choosing: each record's text, escape sequences removed, one a line, led by
// its arrival time in local time ("HH:MM:SS.mmm ") when asked for.
#pragma once

#include <string>

#include "runner/result.hpp"

namespace vexa::runner {

// The whole text. Texts that are not valid UTF-8 are made so (lossy).
Result<std::string> run_log_text(const std::string& path, bool times);

// Writes the same text to `target` through a temporary file beside it,
// renamed over `target` once whole (owner-only, like the log it comes from):
// a failed save leaves `target` as it was and no other file behind.
Status save_run_log_text(const std::string& path, const std::string& target, bool times);

}  // namespace vexa::runner
