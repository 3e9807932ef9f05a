// Walks the whole lines of a run log's file from a byte offset, reading in
// large blocks: the one loop under reading a window, indexing and searching.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// scan_lines over the whole file at `path`, as long as it is when opened.
template <typename OnLine>
Result<std::uint64_t> scan_file(const std::string& path, OnLine&& line) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{"Could not read " + path + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error{"Could not read " + path + ": " + std::strerror(err)};
  }
  auto scanned = scan_lines(fd, path, 0, static_cast<std::uint64_t>(st.st_size), line);
  ::close(fd);
  return scanned;
}

}  // namespace vexa::runner
