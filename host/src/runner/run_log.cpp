#include "runner/run_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace vexa::runner {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".log";

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string describe(int err) { return std::strerror(err); }

// Creates the folder owner-only, or makes an existing one so.
Status make_private_folder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"Could not create " + path + ": " + describe(errno)};
  if (::chmod(path.c_str(), 0700) != 0)
    return Error{"Could not create " + path + ": " + describe(errno)};
  return ok();
}

}  // namespace

RunLog::RunLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

RunLog::~RunLog() {
  flush();
  ::close(fd_);
}

Result<std::shared_ptr<RunLog>> RunLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"Could not write " + path + ": " + describe(errno)};
  return std::shared_ptr<RunLog>(new RunLog(fd, path));
}

void RunLog::append(std::string_view source, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (failure_) return;
  // The clock may be set back meanwhile; a file's times never go back.
  lastMs_ = std::max(lastMs_, now_ms());
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, lastMs_).ptr;
  buffer_.append(digits, end);
  buffer_ += '\t';
  buffer_.append(source);
  buffer_ += '\t';
  buffer_.append(text);
  buffer_ += '\n';
  if (buffer_.size() >= kFlushBytes) write_out();
}

void RunLog::flush() {
  std::lock_guard lock(mutex_);
  write_out();
}

void RunLog::write_out() {
  std::string_view rest = buffer_;
  while (!rest.empty() && !failure_) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure_ = "Could not write " + path_ + ": " + describe(n < 0 ? errno : ENOSPC);
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  buffer_.clear();
}

std::optional<std::string> RunLog::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

RunLogs::RunLogs(AppDataDir appData) : appData_(std::move(appData)) {}

bool RunLogs::valid_id(std::string_view runId) {
  return !runId.empty() && runId.size() <= 64 &&
         std::all_of(runId.begin(), runId.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

Result<std::string> RunLogs::folder() const {
  if (!appData_) return Error{appData_.error()};
  return (fs::path(*appData_) / "runs").string();
}

Result<std::string> RunLogs::path(const std::string& runId) const {
  if (!valid_id(runId)) return Error{"Not a run id: " + runId};
  const auto dir = folder();
  if (!dir) return dir;
  return (fs::path(*dir) / (runId + std::string(kSuffix))).string();
}

bool RunLogs::is_open(const std::string& runId) {
  const auto it = writing_.find(runId);
  return it != writing_.end() && !it->second.expired();
}

Result<std::shared_ptr<RunLog>> RunLogs::open(const std::string& runId) {
  return open_log(runId, true);
}

Result<std::shared_ptr<RunLog>> RunLogs::open_log(const std::string& runId, bool running) {
  const auto file = path(runId);
  if (!file) return Error{file.error()};
  std::lock_guard lock(mutex_);
  std::shared_ptr<RunLog> log;
  if (const auto it = writing_.find(runId); it != writing_.end()) log = it->second.lock();
  if (!log) {
    if (const auto made = make_private_folder(*folder()); !made) return Error{made.error()};
    auto opened = RunLog::open(*file);
    if (!opened) return opened;
    log = *opened;
    // Forget logs that every writer has let go of.
    std::erase_if(writing_, [](const auto& entry) { return entry.second.expired(); });
    writing_[runId] = log;
  }
  if (running) running_[runId] = log;
  return log;
}

Status RunLogs::append(const std::string& runId, std::string_view kind, std::string_view text) {
  const auto log = open_log(runId, false);
  if (!log) return Error{log.error()};
  const std::string source = "app-" + std::string(kind);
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
    const auto it = running_.find(runId);
    if (it == running_.end()) return std::nullopt;
    log = std::move(it->second);
    running_.erase(it);
  }
  log->flush();
  return log->failure();
}

Result<std::size_t> RunLogs::prune(std::uint64_t budgetBytes) {
  const auto dir = folder();
  if (!dir) return Error{dir.error()};
  struct Entry {
    fs::path path;
    std::string runId;
    std::uint64_t size;
    timespec changed;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != kSuffix) continue;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back(
        {file, file.stem().string(), static_cast<std::uint64_t>(st.st_size), st.st_mtim});
    total += static_cast<std::uint64_t>(st.st_size);
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return Error{"Could not read " + *dir + ": " + ec.message()};
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.changed.tv_sec != b.changed.tv_sec ? a.changed.tv_sec < b.changed.tv_sec
                                                : a.changed.tv_nsec < b.changed.tv_nsec;
  });
  std::size_t removed = 0;
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries) {
    if (total <= budgetBytes) break;
    if (is_open(entry.runId)) continue;
    if (::unlink(entry.path.c_str()) == 0) {
      total -= entry.size;
      ++removed;
    }
  }
  return removed;
}

Status RunLogs::remove(const std::vector<std::string>& runIds) {
  std::lock_guard lock(mutex_);
  for (const auto& runId : runIds) {
    const auto file = path(runId);
    if (!file) return Error{file.error()};
    if (is_open(runId)) continue;
    if (::unlink(file->c_str()) != 0 && errno != ENOENT)
      return Error{"Could not remove " + *file + ": " + describe(errno)};
  }
  return ok();
}

std::optional<RecordView> parse_record_view(std::string_view line) {
  const size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos) return std::nullopt;
  const size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return std::nullopt;
  RecordView record;
  const auto [end, err] = std::from_chars(line.data(), line.data() + tab1, record.ms);
  if (err != std::errc{} || end != line.data() + tab1) return std::nullopt;
  record.source = line.substr(tab1 + 1, tab2 - tab1 - 1);
  record.text = line.substr(tab2 + 1);
  return record;
}

std::optional<LogRecord> parse_record(std::string_view line) {
  const auto view = parse_record_view(line);
  if (!view) return std::nullopt;
  return LogRecord{view->ms, std::string(view->source), std::string(view->text)};
}

}  // namespace vexa::runner
