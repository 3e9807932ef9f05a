#include "runner/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runner/home.hpp"
#include "runner/text.hpp"

namespace vexa::runner {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxLinkHops = 40;
// A path is handed to the system as a C string, which a NUL would cut short.
constexpr const char* kNulInPath = "the path holds a NUL character";

std::string os_error(int err = errno) { return std::strerror(err); }

// Follows a chain of symbolic links (dangling or not) to the path that a
// write should replace.
std::string final_target(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current;
    target.resize(static_cast<size_t>(n));
    if (target.starts_with('/')) {
      current = target;
    } else {
      current = (fs::path(current).parent_path() / target).string();
    }
  }
  return current;
}

bool write_all(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::optional<std::string>> read_text_file(const std::string& requested) {
  const std::string path = expand_home(requested);
  if (path.find('\0') != std::string::npos)
    return Error{"Could not read " + path + ": " + kNulInPath};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return Error{"Could not read " + path + ": " + os_error()};
  }
  std::string contents;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Error{"Could not read " + path + ": " + os_error(err)};
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!text::is_utf8(contents)) {
    return Error{"Could not read " + path + ": stream did not contain valid UTF-8"};
  }
  return std::optional<std::string>{std::move(contents)};
}

Status write_text_file(const std::string& requested, const std::string& contents) {
  if (requested.find('\0') != std::string::npos) {
    return Error{"Could not write " + expand_home(requested) + ".tmp: " + kNulInPath};
  }
  const std::string path = final_target(expand_home(requested));
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error{"Could not create " + parent.string() + ": " + ec.message()};
  }

  mode_t mode = S_IRUSR | S_IWUSR;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"Could not write " + temporary + ": " + os_error()};
  const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return Error{"Could not write " + temporary + ": " + os_error(written ? errno : err)};
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return Error{"Could not save " + path + ": " + os_error()};
  }
  sync_folder(parent);
  return ok();
}

}  // namespace vexa::runner
