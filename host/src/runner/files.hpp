// Whole-file text reads and crash-safe replacing writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/result.hpp"

namespace vexa::runner {

// The file's text (after "~/" expansion), or none when it does not exist.
// Fails with "Could not read {path}: {error}" on anything else, including
// bytes that are not valid UTF-8, anything but a regular file (a named pipe
// or a device fails at once, without blocking) and, when `maxBytes` is given,
// a file longer than that ("File too large"), of which no more is read.
Result<std::optional<std::string>> read_text_file(const std::string& path,
                                                  std::optional<std::uint64_t> maxBytes = {});

// The names in a folder (after "~/" expansion), sorted bytewise, without "."
// and "..", or none when the folder does not exist. Fails with
// "Could not read {path}: {error}" on anything else, a path that is not a
// folder included.
Result<std::optional<std::vector<std::string>>> list_folder(const std::string& path);

// Replaces the file atomically: missing parent folders are created, the text
// goes to a new temporary file "{path}.tmpXXXXXX" (created, never opened
// through a link; one per write), is flushed to disk and renamed over the
// path, and the folder is synced. A replaced file keeps its permission bits,
// a new one is owner-only, and a symbolic link is replaced at its target.
// Temporary files that killed writes left beside the path are removed first.
Status write_text_file(const std::string& path, const std::string& contents);

}  // namespace vexa::runner
