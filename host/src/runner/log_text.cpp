#include "runner/log_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "runner/log_lines.hpp"
#include "runner/run_log.hpp"
#include "runner/text.hpp"

namespace vexa::runner {
namespace {

// "HH:MM:SS.mmm " in local time; the clock fields are looked up once a second.
class TimeStamps {
 public:
  std::string_view operator()(std::int64_t ms) {
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != second_) {
      second_ = second;
      const auto t = static_cast<std::time_t>(second);
      std::tm local{};
      localtime_r(&t, &local);
      std::strftime(text_, sizeof text_, "%H:%M:%S", &local);
    }
    std::snprintf(text_ + 8, sizeof text_ - 8, ".%03d ", static_cast<int>(ms - second * 1000));
    return {text_, 13};
  }

 private:
  std::int64_t second_ = INT64_MIN;
  char text_[16] = {};
};

// Calls `write(piece)` with the plain text of the file, piece by piece; stops
// at the first piece `write` fails.
template <typename Write>
Status each_piece(const std::string& path, bool times, Write&& write) {
  TimeStamps stamp;
  std::string scratch;
  std::string lossy;
  std::optional<Error> failed;
  const auto scanned = scan_file(path, [&](std::string_view line, std::uint64_t) {
    const auto record = parse_record_view(line);
    std::string_view text = text::plain_text(record ? record->text : line, scratch);
    if (!text::is_utf8(text)) text = lossy = text::utf8_lossy(text);
    Status wrote = ok();
    if (times && record) wrote = write(stamp(record->ms));
    if (wrote) wrote = write(text);
    if (wrote) wrote = write("\n");
    if (!wrote) failed = Error{wrote.error()};
    return !failed;
  });
  if (!scanned) return Error{scanned.error()};
  if (failed) return *failed;
  return ok();
}

}  // namespace

Result<std::string> run_log_text(const std::string& path, bool times) {
  std::string out;
  const auto done = each_piece(path, times, [&](std::string_view piece) {
    out.append(piece);
    return ok();
  });
  if (!done) return Error{done.error()};
  return out;
}

Status save_run_log_text(const std::string& path, const std::string& target, bool times) {
  const std::filesystem::path to(target);
  std::string temp = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
  const auto write_error = [&](int err) {
    return Error{"Could not write " + target + ": " + std::strerror(err)};
  };
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return write_error(errno);
  std::string buffer;
  const auto flush = [&]() -> Status {
    for (std::string_view rest = buffer; !rest.empty();) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return write_error(n < 0 ? errno : ENOSPC);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer.clear();
    return ok();
  };
  Status done = each_piece(path, times, [&](std::string_view piece) {
    buffer.append(piece);
    return buffer.size() < kLogReadBlock ? ok() : flush();
  });
  if (done) done = flush();
  if (done && ::fsync(fd) != 0) done = write_error(errno);
  if (::close(fd) != 0 && done) done = write_error(errno);
  if (done && ::rename(temp.c_str(), target.c_str()) != 0) done = write_error(errno);
  if (!done) ::unlink(temp.c_str());
  return done;
}

}  // namespace vexa::runner
