// Run logs on disk: one file per run under the data folder's `runs/`, every
// line with the time it arrived and where it came from, appended by the
// runner's reader threads as they read and by the page for its own lines.
// The folder is owner-only (0700) and so is every file (0600): output often
// holds secrets.
//
// A file holds one record a line: the arrival time in milliseconds since the
// epoch, a tab, the source, a tab, the text, a line feed. The source is
// "stdout" or "stderr" for a child's streams, or the page's own kind of line
// ("cmd", "ok", "info", "err") prefixed with "app-". A text never holds a
// line feed: the page's texts are split at theirs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner/result.hpp"
#include "runner/settings.hpp"

namespace vexa::runner {

// One run's open file. Shared by every writer of the run (its processes'
// readers and the page's lines); the file closes with the last of them.
class RunLog {
 public:
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens (creating, 0600) the file for appending.
  static Result<std::shared_ptr<RunLog>> open(const std::string& path);

  // Buffers one record, stamped now (never earlier than the record before).
  // Writes once the buffer is large; flush() writes the rest.
  void append(std::string_view source, std::string_view text);
  void flush();

  // The first write that failed ("Could not write {path}: {error}"), after
  // which lines are dropped: the run goes on without its file.
  std::optional<std::string> failure() const;

  static constexpr std::size_t kFlushBytes = 64 * 1024;

 private:
  RunLog(int fd, std::string path);
  void write_out();  // mutex held

  mutable std::mutex mutex_;
  int fd_;
  std::string path_;
  std::string buffer_;
  std::int64_t lastMs_ = 0;
  std::optional<std::string> failure_;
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
  // Logs live in `{appData}/runs`; nothing is created until a log is opened.
  explicit RunLogs(AppDataDir appData);

  // Run ids name files, so only ids made of ASCII letters, digits and "-"
  // (1 to 64 of them) are accepted.
  static bool valid_id(std::string_view runId);

  // The run's file, whether it exists or not.
  Result<std::string> path(const std::string& runId) const;

  // The run's log, opened on first use (folder and file created as needed)
  // and counted as running until finish(). Every later call gives the same
  // log while it is open.
  Result<std::shared_ptr<RunLog>> open(const std::string& runId);

  // Appends one of the page's own lines and writes it out at once. This
  // alone does not count the run as running (a webhook's line may come after
  // the run's end).
  Status append(const std::string& runId, std::string_view kind, std::string_view text);

  // The run has ended: its file is written out and may be pruned once its
  // last writer lets go of it. Answers why lines were lost, if they were.
  std::optional<std::string> finish(const std::string& runId);

  // Removes whole files, oldest first (by last change), until all of them
  // take at most `budgetBytes`. Logs still open are never removed (and count
  // towards the total). Answers how many files were removed.
  Result<std::size_t> prune(std::uint64_t budgetBytes);

  // Removes the files of the given runs (running ones stay). Missing files
  // are no failure.
  Status remove(const std::vector<std::string>& runIds);

 private:
  Result<std::string> folder() const;
  Result<std::shared_ptr<RunLog>> open_log(const std::string& runId, bool running);
  bool is_open(const std::string& runId);  // mutex held

  AppDataDir appData_;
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
