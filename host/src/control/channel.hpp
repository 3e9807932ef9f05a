// The per-folder socket that the running window listens on and that the
// command line, the MCP server and a second start talk to: where it is, who
// may use it, and its framing. Each message is one JSON text on one line.
// A request is {"method": name, "params": {...}}; its answer is
// {"ok": value} or {"error": text}, with "candidates" (door names) when a
// name matched none or several doors.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>

namespace vexa::control {

inline constexpr const char* kLockName = "instance.lock";
inline constexpr const char* kSocketName = "instance.sock";
// Requests are short; answers may carry a window of a log.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// The folder's socket named through the open folder `folder` (a path may be
// longer than a socket address). False when even that does not fit.
bool socket_address(int folder, sockaddr_un& address);

// True when the other end of the connected socket runs as this user.
bool same_user(int connection);

// Connects to the socket in `folder` and checks that the window behind it is
// this user's. -1, with errno set, when nothing answers there.
int connect_folder(const std::string& folder);

// Reads lines of at most `max` bytes from a socket.
class LineReader {
 public:
  enum class Read { kLine, kEnd, kTooLong, kTimeout, kError };

  LineReader(int fd, std::size_t max) : fd_(fd), max_(max) {}

  // The next line without its newline; waits at most `timeoutMs` (forever
  // when negative) for more bytes.
  Read next(std::string& line, int timeoutMs = -1);

 private:
  int fd_;
  std::size_t max_;
  std::string buffer_;
};

// Writes `text` and a newline, whole. False when the other end has gone.
bool write_line(int fd, const std::string& text);

}  // namespace vexa::control
