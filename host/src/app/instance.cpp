#include "app/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace vexa::app {
namespace {

constexpr const char* kLock = "instance.lock";
constexpr const char* kSocket = "instance.sock";
constexpr int kAnswerMs = 3000;

// Socket addresses are short (108 bytes); the folder's path may not be, so
// the socket is named through the open folder.
bool address_in(int folder, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kSocket;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

void serve(int listener, std::function<void()> raise) {
  std::thread([listener, raise = std::move(raise)] {
    for (;;) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (same_user(connection)) {
        raise();
        const char done = '1';
        (void)!send(connection, &done, 1, MSG_NOSIGNAL);
      }
      close(connection);
    }
  }).detach();
}

bool ask_to_raise(int folder) {
  sockaddr_un address;
  if (!address_in(folder, address)) return false;
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return false;
  char answer = 0;
  pollfd ready{connection, POLLIN, 0};
  const bool raised =
      connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      same_user(connection) && poll(&ready, 1, kAnswerMs) == 1 &&
      recv(connection, &answer, 1, 0) == 1 && answer == '1';
  close(connection);
  return raised;
}

}  // namespace

Claim claim_data_folder(const std::string& folder, std::function<void()> raise) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Claim::kHeld;
  // Held for the life of the process; never inherited, so a child left
  // running cannot keep the folder locked after the host has gone.
  const int lock = openat(dir, kLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    close(dir);
    return Claim::kHeld;
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const bool held_elsewhere = errno == EWOULDBLOCK;
    close(lock);
    const bool raised = held_elsewhere && ask_to_raise(dir);
    close(dir);
    return raised ? Claim::kRaised : Claim::kUnreachable;
  }
  // A socket left by a host that died is stale: the lock was free.
  unlinkat(dir, kSocket, 0);
  sockaddr_un address;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener >= 0 && address_in(dir, address) &&
      bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(listener, 8) == 0) {
    serve(listener, std::move(raise));
  } else if (listener >= 0) {
    close(listener);
  }
  close(dir);
  return Claim::kHeld;
}

}  // namespace vexa::app
