#include "runner/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Temporary files are "{path}.tmp" followed by six random characters.
constexpr const char* kTemporarySuffix = ".tmp";
constexpr int kTemporaryAttempts = 10;

// Removes what killed writes to `path` left behind: every "{path}.tmp" and
// "{path}.tmp??????" that no live writer holds locked. Links and files are
// unlinked, never followed; folders are left alone.
void remove_abandoned_temporaries(const std::string& path) {
  const fs::path target(path);
  const std::string prefix = target.filename().string() + kTemporarySuffix;
  const fs::path folder = target.parent_path();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) ||
        (name.size() != prefix.size() && name.size() != prefix.size() + 6)) {
      continue;
    }
    const std::string leftover = (folder / name).string();
    const int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) ::unlink(leftover.c_str());  // a link: removed, not followed
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(leftover.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Locks a new temporary file; false when another writer took it for
// abandoned first and has removed (or is removing) it.
bool locked_under_name(int fd, const std::string& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::optional<std::string>> read_text_file(const std::string& requested,
                                                  std::optional<std::uint64_t> maxBytes) {
  const std::string path = expand_home(requested);
  if (path.find('\0') != std::string::npos)
    return Error{"Could not read " + path + ": " + kNulInPath};
  // Non-blocking, so that opening a named pipe does not wait for a writer;
  // only a regular file is read at all.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return Error{"Could not read " + path + ": " + os_error()};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    const std::string reason = S_ISDIR(st.st_mode) ? os_error(EISDIR)
                               : st.st_mode != 0   ? std::string("not a regular file")
                                                   : os_error(err);
    return Error{"Could not read " + path + ": " + reason};
  }
  const auto too_large = [&](uint64_t size) { return maxBytes && size > *maxBytes; };
  if (too_large(static_cast<uint64_t>(st.st_size))) {
    ::close(fd);
    return Error{"Could not read " + path + ": " + os_error(EFBIG)};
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
    // A file that grows while it is read is cut off as soon as it is too long.
    if (too_large(contents.size())) {
      ::close(fd);
      return Error{"Could not read " + path + ": " + os_error(EFBIG)};
    }
  }
  ::close(fd);
  if (!text::is_utf8(contents)) {
    return Error{"Could not read " + path + ": stream did not contain valid UTF-8"};
  }
  return std::optional<std::string>{std::move(contents)};
}

Result<std::optional<std::vector<std::string>>> list_folder(const std::string& requested) {
  const std::string path = expand_home(requested);
  if (path.find('\0') != std::string::npos)
    return Error{"Could not read " + path + ": " + kNulInPath};
  // O_DIRECTORY refuses anything but a folder before opening it, so a named
  // pipe never blocks here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::vector<std::string>>{};
    return Error{"Could not read " + path + ": " + os_error()};
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return Error{"Could not read " + path + ": " + os_error(err)};
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Error{"Could not read " + path + ": " + os_error(err)};
  std::sort(names.begin(), names.end());
  return std::optional<std::vector<std::string>>{std::move(names)};
}

Status write_text_file(const std::string& requested, const std::string& contents) {
  if (requested.find('\0') != std::string::npos) {
    return Error{"Could not write " + expand_home(requested) + kTemporarySuffix + ": " +
                 kNulInPath};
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

  remove_abandoned_temporaries(path);
  // A new file under a fresh name: never one that is already there, nor a
  // link planted in its place, nor another writer's.
  // Locked until the rename, which tells other writers it is not abandoned.
  // When another writer got the lock first, it removes the file: take a new one.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
    temporary = path + kTemporarySuffix + "XXXXXX";
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Error{"Could not write " + path + kTemporarySuffix + ": " + os_error()};
    if (!locked_under_name(fd, temporary)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    return Error{"Could not write " + temporary + ": " + os_error(EWOULDBLOCK)};
  }
  const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
  int err = errno;
  if (!written) {
    ::unlink(temporary.c_str());
    ::close(fd);
    return Error{"Could not write " + temporary + ": " + os_error(err)};
  }
  const bool renamed = ::rename(temporary.c_str(), path.c_str()) == 0;
  err = errno;
  ::close(fd);
  if (!renamed) {
    ::unlink(temporary.c_str());
    return Error{"Could not save " + path + ": " + os_error(err)};
  }
  sync_folder(parent);
  return ok();
}

}  // namespace vexa::runner
