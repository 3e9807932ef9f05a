/*
 * Writes each run's output as timestamped, tab-separated records into an owner-only folder per
 * run, split into segment files named by their first record number, and keeps all logs within a
 * byte budget and a free-space reserve. RunLogs hands out one shared RunLog per run id; a RunLog
 * buffers records under its mutex, opens its folder on the first write, and moves to a new segment
 * when the current one would pass the segment limit. Each RunLog reports to one LogBudget the
 * bytes it takes, each segment it closes, and when its last holder lets go; the budget then
 * deletes finished runs oldest first, and after them the oldest closed segments of logs still
 * being written.
 */
#include "runner/run_log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "runner/log_lines.hpp"

namespace vexa::runner {
namespace fs = std::filesystem;

namespace {

// A run's log may also be one file named after the run id with this suffix; ensure_open turns it
// into segment 0, while rescan and remove_run_files count and delete it.
constexpr std::string_view kSuffix = ".log";
constexpr std::uint64_t kMaxSegment = 8 * 1024 * 1024;
constexpr std::uint64_t kMinSegment = 64 * 1024;
// The file system keeps at least this share of its size free (5%), or 1 GB,
// whichever is smaller; its free space is looked at again after this many
// bytes have been written.
constexpr std::uint64_t kReserveShare = 20;
constexpr std::uint64_t kMaxReserve = 1024ull * 1024 * 1024;
constexpr std::uint64_t kFreeCheckBytes = 1024 * 1024;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string describe(int err) { return std::strerror(err); }

// Counts allocated 512-byte blocks rather than st_size, so the figure is what the file takes on
// disk, a folder's own entries included.
std::uint64_t on_disk(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// True when a is strictly earlier than b: seconds first, nanoseconds only on a tie.
bool older(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Creates the folder owner-only, or makes an existing one so.
Status make_private_folder(const std::string& path) {
  std::error_code ec;
  // A failure here is ignored: mkdir below then fails and reports it.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // An existing folder is accepted and made 0700 by the chmod below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"Could not create " + path + ": " + describe(errno)};
  if (::chmod(path.c_str(), 0700) != 0)
    return Error{"Could not create " + path + ": " + describe(errno)};
  return ok();
}

// The segments' first record numbers in the open folder, ascending.
std::vector<std::uint64_t> list_segments(int dir) {
  std::vector<std::uint64_t> firsts;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // the caller's dir open; the duplicate shares the read position, hence the rewinddir.
  const int copy = ::dup(dir);
  if (copy < 0) return firsts;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return firsts;
  }
  ::rewinddir(d);
  while (const dirent* entry = ::readdir(d)) {
    if (const auto first = segment_first(entry->d_name)) firsts.push_back(*first);
  }
  ::closedir(d);
  std::sort(firsts.begin(), firsts.end());
  return firsts;
}

// Removes a run's log: its folder of segments and an earlier version's file.
void remove_run_files(const std::string& folder, const std::string& runId) {
  const std::string dirPath = folder + "/" + runId;
  const int dir = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    // Failures are ignored throughout: rmdir leaves a folder that still holds other entries, and
    // the unlink below may find no file.
    for (const auto first : list_segments(dir)) ::unlinkat(dir, segment_name(first).c_str(), 0);
    ::close(dir);
    ::rmdir(dirPath.c_str());
  }
  ::unlink((folder + "/" + runId + std::string(kSuffix)).c_str());
}

}  // namespace

// What all logs take on disk, and the dropping that keeps it within the
// budget. One per folder of logs, shared by its RunLogs and every RunLog.
class LogBudget {
 public:
  // A failed app-data lookup is kept as text, and folder and rescan return it as their error from
  // then on.
  explicit LogBudget(AppDataDir appData) {
    if (appData)
      folder_ = (fs::path(*appData) / "runs").string();
    else
      error_ = appData.error();
  }

  Result<std::string> folder() const {
    if (!error_.empty()) return Error{error_};
    return folder_;
  }

  std::uint64_t segment_limit() {
    std::lock_guard lock(mutex_);
    return std::clamp(budget_ / 8, kMinSegment, kMaxSegment);
  }

  // A log is being written: whatever an earlier writer of the run left
  // counts from its opening on.
  void joined(RunLog& log) {
    std::lock_guard lock(mutex_);
    live_.insert(&log);
    // The run's earlier finished entry is forgotten and its bytes taken out of used_, since found
    // and the first wrote add this log's files back as they are.
    forget_finished(log.runId_);
  }

  // The last writer let go: the log counts as finished from now on.
  void left(RunLog& log) {
    std::lock_guard lock(mutex_);
    live_.erase(&log);
    std::uint64_t bytes = log.openBytes_;
    for (const auto& segment : log.closed_) bytes += segment.bytes;
    // A log that never opened its folder has nothing on disk to record. Otherwise its bytes move
    // from the live side to finished_, so used_ is unchanged, and from now on only the whole run
    // can be dropped.
    if (log.dir_ < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    finished_.push_back({log.runId_, bytes, now});
    enforce();
  }

  // The log's newest segment and folder take `bytes` now, after `written`
  // more bytes; drops what is over.
  void wrote(RunLog& log, std::uint64_t bytes, std::uint64_t written) {
    std::lock_guard lock(mutex_);
    // bytes replaces the log's previous figure: openBytes_ 4096 and bytes 8192 grow used_ by 4096.
    used_ = used_ - log.openBytes_ + bytes;
    log.openBytes_ = bytes;
    sinceFreeCheck_ += written;
    enforce();
  }

  // The log's newest segment, of `bytes`, is closed: it may be dropped now.
  void closed(RunLog& log, std::uint64_t first, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    log.closed_.push_back({first, bytes, ++order_});
    // The closed segment's bytes stay in used_ but leave openBytes_, which keeps the folder's own
    // share until the next wrote; min keeps it from going below zero.
    log.openBytes_ -= std::min(log.openBytes_, bytes);
  }

  // Segments found when the log was opened, oldest first.
  void found(RunLog& log, std::vector<RunLog::Segment> segments) {
    std::lock_guard lock(mutex_);
    for (auto& segment : segments) {
      // order numbers are global, so enforce can tell the oldest closed segment across all live
      // logs.
      segment.order = ++order_;
      used_ += segment.bytes;
      log.closed_.push_back(segment);
    }
  }

  Result<std::size_t> rescan(std::uint64_t budget);
  void remove(const std::string& runId);

 private:
  struct Finished {
    std::string runId;
    std::uint64_t bytes;
    timespec changed;
  };

  void forget_finished(const std::string& runId) {  // mutex held
    const auto it = std::find_if(finished_.begin(), finished_.end(),
                                 [&](const Finished& f) { return f.runId == runId; });
    if (it == finished_.end()) return;
    used_ -= std::min(used_, it->bytes);
    finished_.erase(it);
  }

  bool is_live(const std::string& runId) const {  // mutex held
    return std::any_of(live_.begin(), live_.end(),
                       [&](const RunLog* log) { return log->runId_ == runId; });
  }

  // How far over the budget or the file system's reserve the logs are.
  std::uint64_t excess() {  // mutex held
    // Free space is read on the first call and again once kFreeCheckBytes have been written.
    // Example: a 100 GB file system has a reserve of min(5 GB, 1 GB) = 1 GB; with 700 MB free the
    // shortfall is 300 MB.
    if (sinceFreeCheck_ >= kFreeCheckBytes || !freeChecked_) {
      sinceFreeCheck_ = 0;
      freeChecked_ = true;
      struct statvfs vfs {};
      shortfall_ = 0;
      if (::statvfs(folder_.c_str(), &vfs) == 0) {
        const std::uint64_t size = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
        const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        const std::uint64_t reserve = std::min(size / kReserveShare, kMaxReserve);
        shortfall_ = reserve > free ? reserve - free : 0;
      }
    }
    const std::uint64_t overBudget = used_ > budget_ ? used_ - budget_ : 0;
    // The shortfall counts only up to what the logs take, since dropping logs cannot free more
    // than that.
    return std::max(overBudget, std::min(shortfall_, used_));
  }

  // Drops finished runs, oldest first, then the oldest closed segments of
  // the logs being written, until nothing is over. Answers how many runs and
  // segments went.
  std::size_t enforce() {  // mutex held
    std::size_t dropped = 0;
    // One run or one segment goes per round. Subtracting freed from used_ and shortfall_ below
    // lets the loop end without reading the file system again; it also ends when nothing droppable
    // is left.
    for (std::uint64_t over = excess(); over > 0; over = excess()) {
      std::uint64_t freed = 0;
      if (!finished_.empty()) {
        remove_run_files(folder_, finished_.front().runId);
        freed = finished_.front().bytes;
        finished_.pop_front();
      } else {
        RunLog* oldest = nullptr;
        // The newest segment of a live log is never in closed_, so it is never dropped here.
        for (RunLog* log : live_) {
          if (!log->closed_.empty() &&
              (!oldest || log->closed_.front().order < oldest->closed_.front().order))
            oldest = log;
        }
        if (!oldest) break;
        ::unlinkat(oldest->dir_, segment_name(oldest->closed_.front().first).c_str(), 0);
        freed = oldest->closed_.front().bytes;
        oldest->closed_.pop_front();
      }
      used_ -= std::min(used_, freed);
      shortfall_ -= std::min(shortfall_, freed);
      ++dropped;
    }
    return dropped;
  }

  std::string folder_;
  std::string error_;
  std::mutex mutex_;
  // Until the first rescan there is no budget, so only the free-space reserve can make enforce
  // drop anything.
  std::uint64_t budget_ = UINT64_MAX;
  std::uint64_t used_ = 0;   // all logs, finished and live, on disk
  std::uint64_t order_ = 0;  // segments closed so far
  // Bytes the reserve lacked at the last free-space check, lowered as drops free space.
  std::uint64_t shortfall_ = 0;
  std::uint64_t sinceFreeCheck_ = 0;
  bool freeChecked_ = false;
  std::optional<std::uint64_t> scannedFor_;  // the budget of the last look at the folder
  std::set<RunLog*> live_;
  std::deque<Finished> finished_;  // oldest first
};

Result<std::size_t> LogBudget::rescan(std::uint64_t budget) {
  if (!error_.empty()) return Error{error_};
  {
    std::lock_guard lock(mutex_);
    // Same budget as last time: the folder is not read again, only enforced against.
    if (scannedFor_ == budget) return enforce();
    scannedFor_ = budget;
  }
  // Looked at without the lock: writers go on meanwhile.
  timespec scanned{};
  ::clock_gettime(CLOCK_REALTIME, &scanned);
  std::vector<Finished> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    // lstat, so symbolic links are neither regular files nor folders and are skipped.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && name.size() > kSuffix.size() && name.ends_with(kSuffix) &&
        RunLogs::valid_id(name.substr(0, name.size() - kSuffix.size()))) {
      found.push_back({name.substr(0, name.size() - kSuffix.size()), on_disk(st), st.st_mtim});
      continue;
    }
    if (!S_ISDIR(st.st_mode) || !RunLogs::valid_id(name)) continue;
    const int dir = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    // A run folder counts its own blocks plus its segments', and its time is the newest change
    // among them.
    Finished run{name, on_disk(st), st.st_mtim};
    for (const auto first : list_segments(dir)) {
      struct stat seg {};
      if (::fstatat(dir, segment_name(first).c_str(), &seg, AT_SYMLINK_NOFOLLOW) != 0) continue;
      run.bytes += on_disk(seg);
      if (older(run.changed, seg.st_mtim)) run.changed = seg.st_mtim;
    }
    ::close(dir);
    found.push_back(std::move(run));
  }
  // A missing folder only means no logs yet, leaving found empty.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return Error{"Could not read " + folder_ + ": " + ec.message()};

  std::lock_guard lock(mutex_);
  budget_ = budget;
  freeChecked_ = false;
  // A run found both ways (an earlier version's file and a folder) counts once.
  std::sort(found.begin(), found.end(), [](const Finished& a, const Finished& b) {
    // Within one run id the newer entry sorts first, so the merge below keeps the newest time and
    // adds the other's bytes.
    return a.runId != b.runId ? a.runId < b.runId : older(b.changed, a.changed);
  });
  std::deque<Finished> finished;
  for (auto& run : found) {
    // Runs being written are counted through live_ below, not as finished.
    if (is_live(run.runId)) continue;
    if (!finished.empty() && finished.back().runId == run.runId) {
      finished.back().bytes += run.bytes;
      continue;
    }
    finished.push_back(std::move(run));
  }
  // Runs that finished while the folder was read are counted as they are now.
  for (auto& run : finished_) {
    // Entries recorded at or after the scan began are kept when the scan missed them; older ones
    // give way to what the scan found.
    if (!older(run.changed, scanned) &&
        std::none_of(finished.begin(), finished.end(),
                     [&](const Finished& f) { return f.runId == run.runId; }))
      finished.push_back(std::move(run));
  }
  std::sort(finished.begin(), finished.end(),
            [](const Finished& a, const Finished& b) { return older(a.changed, b.changed); });
  finished_ = std::move(finished);
  // The folder of logs itself counts too: 200,000 entries take megabytes.
  struct stat self {};
  // used_ is rebuilt from scratch: the folder's own blocks, then finished runs, then each live
  // log's open and closed bytes.
  used_ = ::stat(folder_.c_str(), &self) == 0 ? on_disk(self) : 0;
  for (const auto& run : finished_) used_ += run.bytes;
  for (const RunLog* log : live_) {
    used_ += log->openBytes_;
    for (const auto& segment : log->closed_) used_ += segment.bytes;
  }
  return enforce();
}

void LogBudget::remove(const std::string& runId) {
  std::lock_guard lock(mutex_);
  // A run still being written is left alone.
  if (is_live(runId)) return;
  forget_finished(runId);
  remove_run_files(folder_, runId);
}

RunLog::RunLog(std::shared_ptr<LogBudget> budget, std::string runId, OnFailure onFailure)
    : budget_(std::move(budget)), runId_(std::move(runId)), onFailure_(std::move(onFailure)) {
  // Registered before any file is touched, so a rescan already treats this run as live.
  budget_->joined(*this);
}

RunLog::~RunLog() {
  // Buffered records are written first, so left records the log's final size.
  flush();
  budget_->left(*this);
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
}

std::string RunLog::segment_path() const {
  // folder() is dereferenced unchecked; this is reached only after ensure_open has found the
  // folder.
  return *budget_->folder() + "/" + runId_ + "/" + segment_name(first_);
}

void RunLog::fail(const std::string& reason) {
  // Only the first failure is kept and reported; append then drops every later record.
  if (failure_) return;
  failure_ = reason;
  if (onFailure_) onFailure_(*failure_);
}

void RunLog::open() {
  std::lock_guard lock(mutex_);
  ensure_open();
}

bool RunLog::ensure_open() {
  // Opening is tried once; later calls only tell whether a segment is open.
  if (opened_) return fd_ >= 0;
  opened_ = true;
  const auto folder = budget_->folder();
  if (!folder) {
    fail(folder.error());
    return false;
  }
  if (const auto made = make_private_folder(*folder); !made) {
    fail(made.error());
    return false;
  }
  const std::string dirPath = *folder + "/" + runId_;
  const auto cannot = [&](const std::string& path, int err) {
    fail("Could not write " + path + ": " + describe(err));
    return false;
  };
  if (::mkdir(dirPath.c_str(), 0700) != 0 && errno != EEXIST) return cannot(dirPath, errno);
  const int dir = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return cannot(dirPath, errno);
  struct stat st {};
  // The run folder must belong to the effective uid, else EPERM, and is made owner-only.
  const int err = ::fstat(dir, &st) != 0     ? errno
                  : st.st_uid != ::geteuid() ? EPERM
                  : ::fchmod(dir, 0700) != 0 ? errno
                                             : 0;
  if (err != 0) {
    ::close(dir);
    return cannot(dirPath, err);
  }
  auto firsts = list_segments(dir);
  // An earlier version's one file goes on as the first segment.
  const std::string single = *folder + "/" + runId_ + std::string(kSuffix);
  struct stat old {};
  if (firsts.empty() && ::lstat(single.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::renameat(AT_FDCWD, single.c_str(), dir, segment_name(0).c_str()) == 0)
    firsts.push_back(0);
  std::vector<Segment> earlier;
  // Every segment but the last counts as closed; the last is reopened for appending.
  for (size_t i = 0; i + 1 < firsts.size(); ++i) {
    struct stat seg {};
    if (::fstatat(dir, segment_name(firsts[i]).c_str(), &seg, AT_SYMLINK_NOFOLLOW) == 0)
      earlier.push_back({firsts[i], on_disk(seg), 0});
  }
  dir_ = dir;
  budget_->found(*this, std::move(earlier));
  // New records go on in the last segment, or in segment 0 for a new run.
  first_ = firsts.empty() ? 0 : firsts.back();
  dirBytes_ = on_disk(st);
  if (const auto opened = open_segment(); !opened) {
    fail(opened.error());
    return false;
  }
  return true;
}

Status RunLog::open_segment() {
  const std::string path = segment_path();
  const auto cannot = [&](int err) {
    return Error{"Could not write " + path + ": " + describe(err)};
  };
  // Without waiting for a reader of a FIFO; only a regular file is written.
  const int fd = ::openat(dir_, segment_name(first_).c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return cannot(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return cannot(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"Could not write " + path + ": not a regular file"};
  }
  // records_ counts the lines already in this segment, so that on moving on first_ plus records_
  // names the next one.
  size_ = static_cast<std::uint64_t>(st.st_size);
  records_ = 0;
  if (size_ > 0) {
    // A record cut short (a crash mid-write) is ended, so the next one
    // starts on a line of its own.
    char last = '\n';
    if (::pread(fd, &last, 1, static_cast<off_t>(size_ - 1)) != 1) {
      const int err = errno;
      ::close(fd);
      return cannot(err);
    }
    if (last != '\n') {
      if (::write(fd, "\n", 1) != 1) {
        const int err = errno;
        ::close(fd);
        return cannot(err);
      }
      ++size_;
    }
    // Each line scan_lines hands to the callback counts as one record.
    const auto counted = scan_lines(fd, path, 0, size_, [&](std::string_view, std::uint64_t) {
      ++records_;
      return true;
    });
    if (!counted) {
      ::close(fd);
      return Error{counted.error()};
    }
  }
  fd_ = fd;
  budget_->wrote(*this, dirBytes_ + on_disk(st), 0);
  return ok();
}

void RunLog::append(std::string_view source, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (failure_) return;
  // The clock may be set back meanwhile; a file's times never go back.
  lastMs_ = std::max(lastMs_, now_ms());
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, lastMs_).ptr;
  // A record reads ms, tab, source, tab, text, line feed: 1500, stdout and hi give
  // "1500\tstdout\thi\n".
  buffer_.append(digits, end);
  buffer_ += '\t';
  buffer_.append(source);
  buffer_ += '\t';
  buffer_.append(text);
  buffer_ += '\n';
  ++buffered_;
  // Smaller batches wait in buffer_ for flush or a later append.
  if (buffer_.size() >= kFlushBytes) write_out();
}

void RunLog::flush() {
  std::lock_guard lock(mutex_);
  write_out();
}

void RunLog::write_out() {
  const auto done = [this] {
    buffer_.clear();
    buffered_ = 0;
  };
  // done runs on every path, so a batch that cannot be written is discarded, not kept for later.
  if (buffer_.empty() || failure_ || !ensure_open()) return done();
  // A full segment is closed and the next begins: the budget may drop it.
  if (size_ > 0 && size_ + buffer_.size() > budget_->segment_limit()) {
    struct stat st {};
    const std::uint64_t bytes = ::fstat(fd_, &st) == 0 ? on_disk(st) : size_;
    ::close(fd_);
    fd_ = -1;
    budget_->closed(*this, first_, bytes);
    // Example: a segment begun at record 0 holding 5000 records is followed by segment 5000.
    first_ += records_;
    if (const auto opened = open_segment(); !opened) {
      fail(opened.error());
      return done();
    }
  }
  std::size_t written = 0;
  while (written < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes is reported as out of space.
      const int err = n < 0 ? errno : ENOSPC;
      // Only whole records stay: a write cut short is cut back to the last
      // line feed it wrote.
      const std::string_view wrote(buffer_.data(), written);
      // Example: if "a\nbc" went out, keep is 2 and the file is cut back to size_ + 2, dropping
      // the partial "bc".
      const size_t keep = wrote.rfind('\n') == std::string_view::npos ? 0 : wrote.rfind('\n') + 1;
      if (keep < written) (void)::ftruncate(fd_, static_cast<off_t>(size_ + keep));
      size_ += keep;
      records_ += static_cast<std::uint64_t>(std::count(wrote.begin(), wrote.begin() + keep, '\n'));
      fail("Could not write " + segment_path() + ": " + describe(err));
      // Zero keeps the success step below from counting the batch.
      written = 0;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written == buffer_.size()) {
    size_ += written;
    records_ += buffered_;
  }
  struct stat st {};
  // The budget hears the segment's real size even after a failed write.
  if (::fstat(fd_, &st) == 0) budget_->wrote(*this, dirBytes_ + on_disk(st), buffer_.size());
  done();
}

std::optional<std::string> RunLog::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

RunLogs::RunLogs(AppDataDir appData, OnLost onLost)
    : budget_(std::make_shared<LogBudget>(std::move(appData))), onLost_(std::move(onLost)) {}

// 1 to 64 ASCII letters, digits or hyphens: no slash or dot, so an id cannot lead out of the logs
// folder.
bool RunLogs::valid_id(std::string_view runId) {
  return !runId.empty() && runId.size() <= 64 &&
         std::all_of(runId.begin(), runId.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

Result<std::string> RunLogs::path(const std::string& runId) const {
  if (!valid_id(runId)) return Error{"Not a run id: " + runId};
  const auto dir = budget_->folder();
  if (!dir) return dir;
  return *dir + "/" + runId;
}

Result<std::shared_ptr<RunLog>> RunLogs::open(const std::string& runId) {
  return open_log(runId, true);
}

Result<std::shared_ptr<RunLog>> RunLogs::open_log(const std::string& runId, bool running) {
  // The id is checked before the lock, so a bad id never creates a log.
  if (const auto file = path(runId); !file) return Error{file.error()};
  std::lock_guard lock(mutex_);
  std::shared_ptr<RunLog> log;
  // One RunLog per run id while anyone holds it: writing_ only observes, and an expired entry is
  // replaced by a new log.
  if (const auto it = writing_.find(runId); it != writing_.end()) log = it->second.lock();
  if (!log) {
    RunLog::OnFailure onFailure;
    if (onLost_)
      onFailure = [onLost = onLost_, runId](const std::string& reason) { onLost(runId, reason); };
    log = std::shared_ptr<RunLog>(new RunLog(budget_, runId, std::move(onFailure)));
    // Forget logs that every writer has let go of.
    std::erase_if(writing_, [](const auto& entry) { return entry.second.expired(); });
    writing_[runId] = log;
  }
  // running_ holds a strong reference that keeps the log open until finish.
  if (running) running_[runId] = log;
  return log;
}

Status RunLogs::append(const std::string& runId, std::string_view kind, std::string_view text) {
  const auto log = open_log(runId, false);
  if (!log) return Error{log.error()};
  const std::string source = "app-" + std::string(kind);
  // Each line of text becomes one record with source app-<kind>. Example: "a\nb" gives records a
  // and b; "a\n" gives a and an empty record.
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    (*log)->append(source, text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  (*log)->flush();
  if (const auto failed = (*log)->failure()) return Error{*failed};
  return ok();
}

std::optional<std::string> RunLogs::finish(const std::string& runId) {
  std::shared_ptr<RunLog> log;
  {
    std::lock_guard lock(mutex_);
    // Only logs opened through open are in running_; those opened by append are not.
    const auto it = running_.find(runId);
    if (it == running_.end()) return std::nullopt;
    log = std::move(it->second);
    running_.erase(it);
  }
  // Flushed outside the lock; other holders may keep the log open after this.
  log->flush();
  return log->failure();
}

Result<std::size_t> RunLogs::prune(std::uint64_t budgetBytes) {
  return budget_->rescan(budgetBytes);
}

Status RunLogs::remove(const std::vector<std::string>& runIds) {
  for (const auto& runId : runIds) {
    // All ids are checked first, so an invalid one removes nothing.
    if (const auto file = path(runId); !file) return Error{file.error()};
  }
  // Holding mutex_ keeps open_log from creating a writer for a run while its files go.
  std::lock_guard lock(mutex_);
  for (const auto& runId : runIds) budget_->remove(runId);
  return ok();
}

std::optional<RecordView> parse_record_view(std::string_view line) {
  const size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos) return std::nullopt;
  const size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return std::nullopt;
  RecordView record;
  // The first field must be exactly a number: "12x\tstdout\thi" fails because parsing stops before
  // the tab.
  const auto [end, err] = std::from_chars(line.data(), line.data() + tab1, record.ms);
  if (err != std::errc{} || end != line.data() + tab1) return std::nullopt;
  record.source = line.substr(tab1 + 1, tab2 - tab1 - 1);
  // The text is everything after the second tab, tabs included.
  record.text = line.substr(tab2 + 1);
  return record;
}

std::optional<LogRecord> parse_record(std::string_view line) {
  const auto view = parse_record_view(line);
  if (!view) return std::nullopt;
  return LogRecord{view->ms, std::string(view->source), std::string(view->text)};
}

}  // namespace vexa::runner
