/*
 * Guards a data folder with an exclusive `flock` and serves a Unix socket beside it. The holder's
 * accept thread checks each peer's user and a connection limit, then gives each connection a
 * detached thread that reads one line at a time, answers "raise" itself and hands anything else to
 * `serve`, waiting for its answer. A start that finds the lock taken instead connects, sends a
 * raise request and reports whether an "ok" came back.
 */
#include "app/instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "control/channel.hpp"

namespace vexa::app {
namespace {

using nlohmann::json;

// How long a later start waits for the holder to confirm a raise.
constexpr int kRaiseAnswerMs = 3000;

std::string refusal(const std::string& text) { return json{{"error", text}}.dump(); }

// Hands `request` to `serve` and waits for its answer, at most kControlAnswerTime.
std::string answer_of(const ControlServe& serve, std::string request) {
  // Shared with the answer callback, which may run after the wait below has timed out; the first
  // answer fills the slot and any later one is ignored.
  struct Slot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<std::string> answer;
  };
  const auto slot = std::make_shared<Slot>();
  serve(std::move(request), [slot](std::string answer) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->answer) return;
      slot->answer = std::move(answer);
    }
    slot->filled.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  if (!slot->filled.wait_for(lock, kControlAnswerTime, [&] { return slot->answer.has_value(); })) {
    return refusal("The window did not answer in time");
  }
  return *slot->answer;
}

bool is_raise(const std::string& request) {
  // Parses without exceptions: text that is not JSON, or not an object, is simply not a raise and
  // goes on to `serve`.
  const json message = json::parse(request, nullptr, false);
  return message.is_object() && message.value("method", json()) == "raise";
}

void serve_connection(int connection, const std::function<void()>& raise,
                      const ControlServe& serve) {
  control::LineReader reader(connection, control::kMaxRequestBytes);
  std::string request;
  for (;;) {
    const auto read = reader.next(request);
    if (read == control::LineReader::Read::kTooLong) {
      control::write_line(connection, refusal("Refused: a request is larger than 64 KiB"));
      return;
    }
    // End of input, a read failure or anything other than a whole line ends the connection.
    if (read != control::LineReader::Read::kLine) return;
    std::string answer;
    if (is_raise(request)) {
      raise();
      answer = json{{"ok", nullptr}}.dump();
    } else if (serve) {
      answer = answer_of(serve, std::move(request));
    } else {
      answer = refusal("This window takes no requests");
    }
    if (!control::write_line(connection, answer)) return;
  }
}

struct Served {
  std::function<void()> raise;
  ControlServe serve;
  std::atomic<int> open = 0;  // connections being served
};

void listen_on(int listener, std::shared_ptr<Served> served) {
  std::thread([listener, served = std::move(served)] {
    std::atomic<int>* open = &served->open;
    for (;;) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        // Any other failure ends the accept loop, and with it the socket's service, for good.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!control::same_user(connection)) {
        close(connection);
        continue;
      }
      // fetch_add returns the count before this one, so with a limit of 16 the seventeenth
      // connection sees 16 and is turned away; the count is restored at once.
      if (open->fetch_add(1) >= kMaxControlConnections) {
        open->fetch_sub(1);
        control::write_line(connection, refusal("Refused: too many connections at once"));
        close(connection);
        continue;
      }
      std::thread([connection, served] {
        serve_connection(connection, served->raise, served->serve);
        close(connection);
        served->open.fetch_sub(1);
      }).detach();
    }
  }).detach();
}

bool ask_to_raise(const std::string& folder) {
  const int connection = control::connect_folder(folder);
  if (connection < 0) return false;
  control::LineReader reader(connection, control::kMaxRequestBytes);
  std::string answer;
  const bool raised = control::write_line(connection, R"({"method":"raise"})") &&
                      reader.next(answer, kRaiseAnswerMs) == control::LineReader::Read::kLine &&
                      json::parse(answer, nullptr, false).contains("ok");
  close(connection);
  return raised;
}

}  // namespace

Claim claim_data_folder(const std::string& folder, std::function<void()> raise,
                        ControlServe serve) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Claim::kHeld;
  // Held for the life of the process; never inherited, so a child left
  // running cannot keep the folder locked after the host has gone.
  const int lock = openat(dir, control::kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    close(dir);
    return Claim::kHeld;
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held by another process is worth asking; any other flock failure is reported as
    // unreachable without trying.
    const bool held_elsewhere = errno == EWOULDBLOCK;
    close(lock);
    close(dir);
    return held_elsewhere && ask_to_raise(folder) ? Claim::kRaised : Claim::kUnreachable;
  }
  // A socket left by a host that died is stale: the lock was free.
  unlinkat(dir, control::kSocketName, 0);
  sockaddr_un address;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Owner-only before it listens: nobody can connect in between.
  if (listener >= 0 && control::socket_address(dir, address) &&
      bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      fchmodat(dir, control::kSocketName, 0600, 0) == 0 && listen(listener, 8) == 0) {
    // Both live as long as the process: the threads outlive this call.
    listen_on(listener, std::make_shared<Served>(std::move(raise), std::move(serve)));
  } else if (listener >= 0) {
    close(listener);
  }
  // The lock descriptor stays open and held; when the socket could not be set up this start still
  // owns the folder, but later starts reach no one.
  close(dir);
  return Claim::kHeld;
}

}  // namespace vexa::app
