// Reading run logs back a window of records at a time. Each file read keeps
// an index of where every 1,024th record starts, built on the first read and
// extended as the file grows, so any window of a file of millions of records
// costs about the same as the first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "runner/result.hpp"
#include "runner/run_log.hpp"

namespace vexa::runner {

// Records [from, from + count) of a log and the number of whole records in
// it, both counted from its first record kept: `dropped` records before it
// were dropped to keep the budget.
struct LogWindow {
  std::vector<LogRecord> records;
  std::size_t total = 0;
  std::size_t dropped = 0;
};

class RunLogReader {
 public:
  static constexpr std::size_t kStride = 1024;  // records between two indexed offsets

  // Keeps the indexes of at most `maxFiles` files, dropping the one read
  // longest ago (an index is about 8 bytes per 1,024 records).
  explicit RunLogReader(std::size_t maxFiles = 64);

  // Reads the log at `path`: a file, or a run's folder of segments (see
  // log_lines.hpp). A last record without its line feed (still being
  // written, or cut off by a crash) is not there. A line that is no record
  // keeps its place, as a record with only a text. A missing or unreadable
  // log fails. A file that shrank or was replaced since it was indexed is
  // indexed again. Safe to call from several threads at once.
  Result<LogWindow> read(const std::string& path, std::size_t from, std::size_t count);

 private:
  struct Index {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t end = 0;                 // just past the last whole record indexed
    std::size_t total = 0;                 // whole records before `end`
    std::vector<std::uint64_t> starts{0};  // starts[k]: where record k * kStride starts
  };
  struct Spot {
    std::uint64_t offset;  // where record `first` starts
    std::size_t first;
    std::uint64_t end;
    std::size_t total;
  };

  // Brings the file's index up to the file's size and answers where to start
  // reading record `from`.
  Result<Spot> locate(int fd, const std::string& path, std::size_t from);

  // Appends records [from, from + count) of one file to `records`; answers
  // the number of whole records in the file.
  Result<std::size_t> read_file(const std::string& path, std::size_t from, std::size_t count,
                                std::vector<LogRecord>& records);

  std::size_t maxFiles_;
  std::mutex mutex_;
  std::list<Index> indexes_;  // most recently read first
};

}  // namespace vexa::runner
