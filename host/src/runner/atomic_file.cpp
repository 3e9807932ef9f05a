#include "runner/atomic_file.hpp"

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

namespace vexa::runner {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxLinkHops = 40;
constexpr std::size_t kBufferBytes = 1024 * 1024;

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

// Writes all of `bytes` at the descriptor's offset; 0 or the error number.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Temporary files are "{name}.tmp" followed by six random characters, the
// name cut to leave room for the rest within the longest name a folder holds.
constexpr const char* kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomChars = 6;
constexpr std::size_t kMaxName = NAME_MAX;
constexpr int kTemporaryAttempts = 10;

std::string temporary_stem(const std::string& name) {
  return name.substr(0, kMaxName - std::strlen(kTemporarySuffix) - kRandomChars) + kTemporarySuffix;
}

// Removes what killed writes to `path` left behind: every "{stem}" and
// "{stem}??????" that no live writer holds locked. Links and files are
// unlinked, never followed; folders are left alone.
void remove_abandoned_temporaries(const fs::path& folder, const std::string& stem) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(stem) ||
        (name.size() != stem.size() && name.size() != stem.size() + kRandomChars)) {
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

// Copies the whole of `from` over the file at `path`, in place; 0 or the
// error number.
int rewrite_in_place(int from, const std::string& path) {
  const int to = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (to < 0) return errno;
  std::string buffer(kBufferBytes, '\0');
  off_t at = 0;
  int err = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if ((err = write_all(to, {buffer.data(), static_cast<size_t>(n)})) != 0) break;
    at += n;
  }
  if (err == 0 && ::ftruncate(to, at) != 0) err = errno;
  if (err == 0 && ::fsync(to) != 0) err = errno;
  if (::close(to) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

Status replace_file(const std::string& requested,
                    const std::function<Status(const PutBytes&)>& produce) {
  const std::string path = final_target(requested);
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error{"Could not create " + parent.string() + ": " + ec.message()};
  }

  mode_t mode = S_IRUSR | S_IWUSR;
  bool linked = false;  // other names share the file
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    linked = S_ISREG(st.st_mode) && st.st_nlink > 1;
  }

  const std::string stem = temporary_stem(fs::path(path).filename().string());
  remove_abandoned_temporaries(parent, stem);
  // A new file under a fresh name: never one that is already there, nor a
  // link planted in its place, nor another writer's.
  // Locked until the rename, which tells other writers it is not abandoned.
  // When another writer got the lock first, it removes the file: take a new one.
  const std::string base = (parent / stem).string();
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
    temporary = base + std::string(kRandomChars, 'X');
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Error{"Could not write " + base + ": " + os_error()};
    if (!locked_under_name(fd, temporary)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return Error{"Could not write " + temporary + ": " + os_error(EWOULDBLOCK)};
  const auto fail = [&](Status status) {
    ::unlink(temporary.c_str());
    ::close(fd);
    return status;
  };
  const auto write_error = [&](int err) {
    return Error{"Could not write " + temporary + ": " + os_error(err)};
  };

  if (::fchmod(fd, mode) != 0) return fail(write_error(errno));
  std::string buffer;
  const auto flush = [&]() -> Status {
    const int err = write_all(fd, buffer);
    buffer.clear();
    return err == 0 ? ok() : Status(write_error(err));
  };
  Status written = produce([&](std::string_view bytes) -> Status {
    if (bytes.size() >= kBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
      const int err = write_all(fd, bytes);
      return err == 0 ? ok() : Status(write_error(err));
    }
    buffer.append(bytes);
    return buffer.size() < kBufferBytes ? ok() : flush();
  });
  if (written) written = flush();
  if (written && ::fsync(fd) != 0) written = write_error(errno);
  if (!written) return fail(written);

  if (linked) {
    const int err = rewrite_in_place(fd, path);
    if (err != 0) return fail(Error{"Could not save " + path + ": " + os_error(err)});
    ::unlink(temporary.c_str());
    ::close(fd);
    return ok();
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return fail(Error{"Could not save " + path + ": " + os_error()});
  ::close(fd);
  sync_folder(parent);
  return ok();
}

}  // namespace vexa::runner
