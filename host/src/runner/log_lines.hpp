// Walks the whole lines of a run log's file from a byte offset, reading in
// large blocks: the one loop under reading a window, indexing and searching.
// Also where a run's log lies: its segments, oldest first (run_log.hpp).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/result.hpp"

namespace vexa::runner {

inline constexpr std::size_t kLogReadBlock = 1024 * 1024;

// Calls `line(text, offset)` for each line of the bytes [from, until) that
// ends with a line feed (given without it), in order, until it answers false.
// A last line without its line feed (still being written, or cut off by a
// crash) is not passed. Answers the offset just past the last line passed.
template <typename OnLine>
Result<std::uint64_t> scan_lines(int fd, const std::string& path, std::uint64_t from,
                                 std::uint64_t until, OnLine&& line) {
  std::string block(kLogReadBlock, '\0');
  std::string pending;             // the start of a line that spans blocks
  std::uint64_t pos = from;        // where the next read starts
  std::uint64_t lineStart = from;  // where the line being read starts
  while (pos < until) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), until - pos));
    const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"Could not read " + path + ": " + std::strerror(errno)};
    if (n == 0) break;  // shorter than it was a moment ago
    std::string_view chunk(block.data(), static_cast<std::size_t>(n));
    const std::uint64_t chunkStart = pos;
    pos += static_cast<std::uint64_t>(n);
    std::size_t at = 0;
    for (;;) {
      const void* nl = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
      if (!nl) break;
      const std::size_t end = static_cast<const char*>(nl) - chunk.data();
      std::string_view text = chunk.substr(at, end - at);
      if (!pending.empty()) {
        pending.append(text);
        text = pending;
      }
      const bool more = line(text, lineStart);
      pending.clear();
      at = end + 1;
      lineStart = chunkStart + at;
      if (!more) return lineStart;
    }
    pending.append(chunk.substr(at));
  }
  return lineStart;
}

// A segment's file name: the number of its first record, twelve digits.
inline std::string segment_name(std::uint64_t first) {
  char name[32];
  std::snprintf(name, sizeof name, "%012llu.log", static_cast<unsigned long long>(first));
  return name;
}

// The number a segment's file name gives its first record; none for any
// other name.
inline std::optional<std::uint64_t> segment_first(std::string_view name) {
  constexpr std::string_view kSuffix = ".log";
  if (name.size() < 12 + kSuffix.size() || name.size() > 20 + kSuffix.size() ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  std::uint64_t first = 0;
  for (const char c : name.substr(0, name.size() - kSuffix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    first = first * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return first;
}

struct LogSegment {
  std::uint64_t first = 0;  // number of its first record
  std::string path;
};

// The segments of the log at `path`, oldest first: a folder's segments, or a
// file as one segment from record 0. Where there is no folder, the one file
// an earlier version wrote beside it (`{path}.log`) is that log. A missing
// log fails with ENOENT's text.
inline Result<std::vector<LogSegment>> log_segments(const std::string& path) {
  const auto fail = [&](const std::string& at, int err) {
    return Error{"Could not read " + at + ": " + std::strerror(err)};
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(path, errno);
    const std::string single = path + ".log";
    if (::stat(single.c_str(), &st) != 0) return fail(path, ENOENT);
    return std::vector<LogSegment>{{0, single}};
  }
  if (!S_ISDIR(st.st_mode)) return std::vector<LogSegment>{{0, path}};
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail(path, errno);
  std::vector<LogSegment> segments;
  while (const dirent* entry = ::readdir(dir)) {
    if (const auto first = segment_first(entry->d_name))
      segments.push_back({*first, path + "/" + entry->d_name});
  }
  ::closedir(dir);
  if (segments.empty()) return fail(path, ENOENT);
  std::sort(segments.begin(), segments.end(),
            [](const LogSegment& a, const LogSegment& b) { return a.first < b.first; });
  return segments;
}

// Whether the run has no log at `path`: neither a folder nor an earlier
// version's file.
inline bool log_missing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT &&
         ::stat((path + ".log").c_str(), &st) != 0 && errno == ENOENT;
}

// scan_lines over the whole of each segment of the log at `path`, oldest
// first, each as long as it is when opened, calling `line(text, number)` with
// each record's number as written (its segment's first record's number plus
// its place in the segment). A segment dropped meanwhile is skipped. Answers
// the number of the first record of the oldest segment read: how many
// records before it were dropped.
template <typename OnLine>
Result<std::uint64_t> scan_file(const std::string& path, OnLine&& line) {
  const auto segments = log_segments(path);
  if (!segments) return Error{segments.error()};
  std::optional<std::uint64_t> dropped;
  for (const LogSegment& segment : *segments) {
    const int fd = ::open(segment.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && segments->size() > 1) continue;
    if (fd < 0) return Error{"Could not read " + segment.path + ": " + std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return Error{"Could not read " + segment.path + ": " + std::strerror(err)};
    }
    if (!dropped) dropped = segment.first;
    bool more = true;
    std::uint64_t number = segment.first;
    auto scanned = scan_lines(fd, segment.path, 0, static_cast<std::uint64_t>(st.st_size),
                              [&](std::string_view text, std::uint64_t) {
                                more = line(text, number++);
                                return more;
                              });
    ::close(fd);
    if (!scanned) return Error{scanned.error()};
    if (!more) break;
  }
  return dropped.value_or(segments->back().first);
}

}  // namespace vexa::runner
