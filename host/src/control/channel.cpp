/*
 * Implements the folder socket's helpers. socket_address builds the socket's path through an open
 * folder descriptor, and connect_folder uses it to connect, closes that descriptor again and turns
 * away a peer running as another user. LineReader keeps the received bytes that follow the last
 * line it returned and hands out one newline-ended line per call, refusing lines over its cap.
 * write_line sends a line and its newline, resuming after partial sends.
 */
#include "control/channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa::control {

bool socket_address(int folder, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // Going through /proc/self/fd makes the length depend only on the descriptor number and the
  // socket name, not on how long the folder's own path is.
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kSocketName;
  // ">=" leaves room for the terminating NUL, which the memcpy copies with size() + 1.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // A failed getsockopt counts as another user, so the connection is refused.
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

int connect_folder(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  sockaddr_un address;
  int connection = -1;
  if (socket_address(dir, address)) {
    connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection >= 0 &&
        connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      // errno is saved around each close so that a -1 return reports the connect or name error,
      // not a close error.
      const int error = errno;
      close(connection);
      connection = -1;
      errno = error;
    }
  } else {
    errno = ENAMETOOLONG;
  }
  const int error = errno;
  close(dir);
  errno = error;
  if (connection >= 0 && !same_user(connection)) {
    close(connection);
    errno = EPERM;
    return -1;
  }
  return connection;
}

LineReader::Read LineReader::next(std::string& line, int timeoutMs) {
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      // A complete line is still refused when too long: with max 10 and the newline at index 12,
      // the result is kTooLong.
      if (end > max_) return Read::kTooLong;
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      return Read::kLine;
    }
    if (buffer_.size() > max_) return Read::kTooLong;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    // The timeout applies to each poll, so bytes that trickle in without a newline can keep a call
    // waiting longer than timeoutMs in total.
    if (polled == 0) return Read::kTimeout;
    if (polled < 0) {
      if (errno == EINTR) continue;
      return Read::kError;
    }
    char chunk[16384];
    const ssize_t got = recv(fd_, chunk, sizeof(chunk), 0);
    // The peer closed; a partial line left in the buffer is not returned.
    if (got == 0) return Read::kEnd;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Read::kError;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool write_line(int fd, const std::string& text) {
  const std::string whole = text + "\n";
  std::size_t sent = 0;
  while (sent < whole.size()) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = send(fd, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vexa::control
