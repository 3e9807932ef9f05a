/*
 * Reads windows of records from a run log, caching a stride index of record start offsets for each
 * file path. read lists the log's segments, counts whole records in the newest one, then maps the
 * requested window onto each segment through read_file. read_file asks locate for the nearest
 * indexed offset at or before the wanted record and scans forward from there. A segment that
 * vanishes mid-read makes read list the log again.
 */
#include "runner/log_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runner/log_lines.hpp"

namespace vexa::runner {
namespace {

Error read_error(const std::string& path, int err) {
  return Error{"Could not read " + path + ": " + std::strerror(err)};
}

// Whether the byte just before `end` is still a line feed: a file rewritten
// in place to the same size or larger is no longer what was indexed.
bool still_ends_a_line(int fd, std::uint64_t end) {
  // Nothing has been indexed yet, so there is no line to check.
  if (end == 0) return true;
  char c = 0;
  return ::pread(fd, &c, 1, static_cast<off_t>(end - 1)) == 1 && c == '\n';
}

}  // namespace

// A limit of 0 would make locate pop from an empty list, so at least one index is kept.
RunLogReader::RunLogReader(std::size_t maxFiles) : maxFiles_(std::max<std::size_t>(maxFiles, 1)) {}

Result<RunLogReader::Spot> RunLogReader::locate(int fd, const std::string& path, std::size_t from) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return read_error(path, errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);

  // The size was taken before the lock, so indexing stops there even if the file grows meanwhile.
  std::lock_guard lock(mutex_);
  auto it = std::find_if(indexes_.begin(), indexes_.end(),
                         [&](const Index& index) { return index.path == path; });
  if (it == indexes_.end()) {
    // The back of the list is the index read longest ago.
    if (indexes_.size() >= maxFiles_) indexes_.pop_back();
    it = indexes_.insert(indexes_.begin(), Index{path});
  } else {
    indexes_.splice(indexes_.begin(), indexes_, it);
  }
  Index& index = *it;
  if (index.device != st.st_dev || index.inode != st.st_ino || size < index.end ||
      !still_ends_a_line(fd, index.end)) {
    // Another file at this path, a shrunk file, or one rewritten in place makes every stored
    // offset wrong, so indexing restarts from byte 0.
    index = Index{path, st.st_dev, st.st_ino};
  }
  if (size > index.end) {
    const auto scanned =
        scan_lines(fd, path, index.end, size, [&](std::string_view, std::uint64_t at) {
          // Records 0 to 1023 add nothing beyond starts[0]. When record 1024 is reached, total is
          // 1024, so its offset becomes starts[1]. Because total carries over, a grown file
          // continues the same numbering.
          if (index.total != 0 && index.total % kStride == 0) index.starts.push_back(at);
          ++index.total;
          return true;
        });
    if (!scanned) {
      // The counts may be half-updated, so the whole index is discarded and rebuilt on the next
      // read.
      indexes_.erase(it);
      return Error{scanned.error()};
    }
    // Stops just past the last line feed, so an unfinished last line is scanned again next time.
    index.end = *scanned;
  }
  // For example, from 2500 gives block 2, which starts at record 2048 and skips 452 lines. A block
  // with no indexed start yields a spot at the end, where nothing is read.
  const std::size_t block = std::min(from, index.total) / kStride;
  if (block >= index.starts.size()) return Spot{index.end, index.total, index.end, index.total};
  return Spot{index.starts[block], block * kStride, index.end, index.total};
}

Result<std::size_t> RunLogReader::read_file(const std::string& path, std::size_t from,
                                            std::size_t count, std::vector<LogRecord>& records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return read_error(path, errno);
  auto spot = locate(fd, path, from);
  if (!spot) {
    ::close(fd);
    return Error{spot.error()};
  }
  // With a count of 0 the call only refreshes the index and reports the total.
  if (from < spot->total && count > 0) {
    // Counts from records' current size, since read appends several segments into one vector.
    const std::size_t wanted = records.size() + std::min(count, spot->total - from);
    std::size_t index = spot->first;
    const auto scanned =
        scan_lines(fd, path, spot->offset, spot->end, [&](std::string_view line, std::uint64_t) {
          if (index++ < from) return true;
          records.push_back(parse_record(line).value_or(LogRecord{0, "", std::string(line)}));
          return records.size() < wanted;
        });
    if (!scanned) {
      ::close(fd);
      return Error{scanned.error()};
    }
  }
  ::close(fd);
  return spot->total;
}

Result<LogWindow> RunLogReader::read(const std::string& path, std::size_t from, std::size_t count) {
  // A segment dropped between listing and reading: the log is listed again.
  for (int attempt = 0;; ++attempt) {
    const auto segments = log_segments(path);
    if (!segments) return Error{segments.error()};
    LogWindow window;
    // Window positions count from the first record of the oldest segment.
    window.dropped = segments->front().first;
    const LogSegment& last = segments->back();
    auto lastTotal = read_file(last.path, 0, 0, window.records);
    const auto gone = [&](const Error& error) {
      // Only a missing file in a log of several segments, within three retries, counts as a
      // dropped segment. It is recognized by the ENOENT text at the end of the message.
      return attempt < 3 && segments->size() > 1 && error.message.ends_with(std::strerror(ENOENT));
    };
    if (!lastTotal) {
      if (gone(Error{lastTotal.error()})) continue;
      return Error{lastTotal.error()};
    }
    // For example, segments starting at 0 and 5000, with 300 whole records in the newest, give an
    // end of 5300.
    const std::size_t end = last.first + *lastTotal;
    window.total = end - window.dropped;
    std::size_t at = window.dropped + from;  // record numbers as written
    bool retry = false;
    for (size_t i = 0; i < segments->size() && at < end && window.records.size() < count; ++i) {
      // The next segment's first record bounds this one. Segments lying wholly before `at` are
      // skipped.
      const std::size_t next = i + 1 < segments->size() ? (*segments)[i + 1].first : end;
      if (at >= next) continue;
      const LogSegment& segment = (*segments)[i];
      const auto read =
          read_file(segment.path, at - segment.first,
                    std::min(count - window.records.size(), next - at), window.records);
      if (!read) {
        if (gone(Error{read.error()})) {
          retry = true;
          break;
        }
        return Error{read.error()};
      }
      at = next;
    }
    if (!retry) return window;
  }
}

}  // namespace vexa::runner
