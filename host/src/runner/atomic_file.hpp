// Crash-safe replacing of a file, for every file the host writes whole: the
// data file and the other files the page saves, and saved run logs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runner/result.hpp"

namespace vexa::runner {

// Hands the new contents over piece by piece; answers its failure, if any.
using PutBytes = std::function<Status(std::string_view)>;

// Replaces `path` (taken as it is, no "~/" expansion) with what `produce`
// puts, all or nothing. Missing parent folders are created. The contents go
// to a new temporary file beside the file: "{name}.tmp" and six random
// characters, the name cut short where it is too long for that. It is never
// opened through a link, is locked while written, flushed to disk and renamed
// over the path, and the folder is synced. A symbolic link is written
// through: its final target is replaced. A replaced file keeps its permission
// bits; a new one is owner-only. A file with other hard links is rewritten in
// place once its new contents are safely on disk beside it, so that every
// name keeps it. Temporary files that killed writes left beside the path are
// removed first.
// Failures: "Could not create {folder}: {error}", "Could not write
// {temporary path}: {error}", "Could not save {path}: {error}", or the
// failure `produce` answers; the old file is then as it was (but for a failed
// rewrite in place) and no temporary file is left.
Status replace_file(const std::string& path, const std::function<Status(const PutBytes&)>& produce);

}  // namespace vexa::runner
