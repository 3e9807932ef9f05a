// Run logs on disk: one folder per run under the data folder's `runs/`, every
// line with the time it arrived and where it came from, appended by the
// runner's reader threads as they read and by the page for its own lines.
// The folders are owner-only (0700) and so is every file (0600): output often
// holds secrets.
//
// A run's folder holds its log in segments, each named for the number of its
// first record (twelve digits, "000000000000.log" first), so a run whose
// oldest segments were dropped still numbers its records as they were
// written. Earlier versions wrote one file, `runs/{id}.log`; it reads back as
// a run with one segment.
//
// A segment holds one record a line: the arrival time in milliseconds since
// the epoch, a tab, the source, a tab, the text, a line feed. The source is
// "stdout" or "stderr" for a child's streams, or the page's own kind of line
// ("cmd", "ok", "info", "err") prefixed with "app-". A text never holds a
// line feed: the page's texts are split at theirs.
//
// All logs together keep within a budget of bytes on disk (blocks taken, not
// sizes), and leave the file system some room: when a write passes either,
// the writing thread drops the logs of finished runs, oldest first, then the
// oldest segments of runs still writing, never a segment being written.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/result.hpp"
#include "runner/settings.hpp"

namespace vexa::runner {

class LogBudget;

// One run's log being written. Shared by every writer of the run (its
// processes' readers and the page's lines); the file closes with the last of
// them. The file is opened on first use, on the writing thread, or by
// open(): never by whoever merely creates the log.
class RunLog {
 public:
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Called once, on the writing thread, with the first failure (below); it
  // must not call back into the log.
  using OnFailure = std::function<void(const std::string& reason)>;

  // Opens the run's newest segment, unless it is open or failed already. A
  // path that is no regular file of this user's (a FIFO, a folder, a link)
  // fails without waiting. A segment whose last record was cut short (a
  // crash) has it ended first.
  void open();

  // Buffers one record, stamped now (never earlier than the record before).
  // Writes once the buffer is large; flush() writes the rest.
  void append(std::string_view source, std::string_view text);
  void flush();

  // The first failure to open or write ("Could not write {path}: {error}"),
  // after which lines are dropped: the run goes on without its file. A write
  // cut short leaves the file ending with a whole record.
  std::optional<std::string> failure() const;

  static constexpr std::size_t kFlushBytes = 64 * 1024;

 private:
  friend class LogBudget;
  friend class RunLogs;
  struct Segment {
    std::uint64_t first;  // number of its first record
    std::uint64_t bytes;  // on disk
    std::uint64_t order;  // when it was closed, among all runs
  };

  RunLog(std::shared_ptr<LogBudget> budget, std::string runId, OnFailure onFailure);
  bool ensure_open();                    // mutex held
  Status open_segment();                 // mutex held
  void write_out();                      // mutex held
  void fail(const std::string& reason);  // mutex held
  std::string segment_path() const;

  mutable std::mutex mutex_;
  const std::shared_ptr<LogBudget> budget_;
  const std::string runId_;
  int dir_ = -1;  // the run's folder
  int fd_ = -1;   // the newest segment
  bool opened_ = false;
  std::uint64_t first_ = 0;     // number of the newest segment's first record
  std::uint64_t records_ = 0;   // whole records in it
  std::uint64_t size_ = 0;      // its size in bytes
  std::uint64_t dirBytes_ = 0;  // the folder, on disk
  std::string buffer_;
  std::size_t buffered_ = 0;  // records in the buffer
  std::int64_t lastMs_ = 0;
  std::optional<std::string> failure_;
  OnFailure onFailure_;
  // Guarded by the budget's mutex: what of this run counts against it.
  std::deque<Segment> closed_;   // oldest first
  std::uint64_t openBytes_ = 0;  // the newest segment and the folder, on disk
};

// One record read back from a file.
struct LogRecord {
  std::int64_t ms = 0;
  std::string source;
  std::string text;
};

// The folder of run logs.
class RunLogs {
 public:
  // Told, from the writing thread, when a run's log first loses lines.
  using OnLost = std::function<void(const std::string& runId, const std::string& reason)>;

  // Logs live in `{appData}/runs`; nothing is created until a log is written.
  explicit RunLogs(AppDataDir appData, OnLost onLost = {});

  // Run ids name folders, so only ids made of ASCII letters, digits and "-"
  // (1 to 64 of them) are accepted.
  static bool valid_id(std::string_view runId);

  // The run's log as readers take it (its folder, or the one file of an
  // earlier version beside it: see log_lines.hpp), whether it exists or not.
  // Touches no disk.
  Result<std::string> path(const std::string& runId) const;

  // The run's log, counted as running until finish(). Every later call gives
  // the same log while it is open. Touches no disk: the file is opened by
  // its first write, or by RunLog::open().
  Result<std::shared_ptr<RunLog>> open(const std::string& runId);

  // Appends one of the page's own lines and writes it out at once. This
  // alone does not count the run as running (a webhook's line may come after
  // the run's end).
  Status append(const std::string& runId, std::string_view kind, std::string_view text);

  // The run has ended: its file is written out and may be dropped once its
  // last writer lets go of it. Answers why lines were lost, if they were.
  std::optional<std::string> finish(const std::string& runId);

  // Sets the budget for all logs together and drops what is over. The first
  // time, and whenever the budget changes, the folder is looked at afresh
  // (logs of an earlier start, another copy of the app or an earlier
  // version); in between, what this process wrote is known without looking.
  // Answers how many runs and segments were dropped.
  Result<std::size_t> prune(std::uint64_t budgetBytes);

  // Removes the logs of the given runs (running ones stay). Missing logs
  // are no failure.
  Status remove(const std::vector<std::string>& runIds);

 private:
  Result<std::shared_ptr<RunLog>> open_log(const std::string& runId, bool running);

  std::shared_ptr<LogBudget> budget_;
  OnLost onLost_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<RunLog>> running_;
  std::map<std::string, std::weak_ptr<RunLog>> writing_;
};

// One record as it stands in a line of the file, without copying.
struct RecordView {
  std::int64_t ms = 0;
  std::string_view source;
  std::string_view text;
};

// Parses one record (without its line feed); none when it is not one.
std::optional<RecordView> parse_record_view(std::string_view line);
std::optional<LogRecord> parse_record(std::string_view line);

}  // namespace vexa::runner
