/*
 * Reads whole text files and folder listings, and writes text files through replace_file, each
 * after "~/" expansion. Every path is checked for a NUL before it reaches the system, and a path
 * that does not exist answers an empty optional rather than an error. Reads open the path
 * non-blocking and then check what it is, so a named pipe or device fails at once. Every other
 * failure becomes an Error of the form "Could not read {path}: {reason}".
 */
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

#include "runner/atomic_file.hpp"
#include "runner/home.hpp"
#include "runner/text.hpp"

namespace vexa::runner {
namespace fs = std::filesystem;
namespace {

// A path is handed to the system as a C string, which a NUL would cut short.
constexpr const char* kNulInPath = "the path holds a NUL character";

// The default is read at each call; callers that close a descriptor first keep errno in `err` and
// pass it in, since close may change it.
std::string os_error(int err = errno) { return std::strerror(err); }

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
    // Only ENOENT means absent; a path through a file that is not a folder (ENOTDIR) is an error.
    if (errno == ENOENT) return std::optional<std::string>{};
    return Error{"Could not read " + path + ": " + os_error()};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    // `st` starts zeroed, so a failed fstat leaves st_mode 0 and its own errno is reported; a
    // folder gets EISDIR's message; a pipe or device gets "not a regular file".
    const std::string reason = S_ISDIR(st.st_mode) ? os_error(EISDIR)
                               : st.st_mode != 0   ? std::string("not a regular file")
                                                   : os_error(err);
    return Error{"Could not read " + path + ": " + reason};
  }
  // Without `maxBytes` nothing is too large; with 4096, a 4097-byte file fails here before any
  // read.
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
  // Checked once on the whole text, so a multi-byte character split across two reads is not
  // refused.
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
  // readdir answers null both at the end and on failure; only errno, cleared before each call,
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Error{"Could not read " + path + ": " + os_error(err)};
  // readdir gives no order, so names are sorted bytewise.
  std::sort(names.begin(), names.end());
  return std::optional<std::vector<std::string>>{std::move(names)};
}

Status write_text_file(const std::string& requested, const std::string& contents) {
  // The NUL error names the ".tmp" path in the same form replace_file uses for a failed write.
  if (requested.find('\0') != std::string::npos)
    return Error{"Could not write " + expand_home(requested) + ".tmp: " + kNulInPath};
  return replace_file(expand_home(requested), [&](const PutBytes& put) { return put(contents); });
}

}  // namespace vexa::runner
