// Small helpers shared by the host's test suites: a temporary folder, a
// scoped environment variable, file helpers, and an EventSink that records
// what the runner reports and can wait for it.
#pragma once

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "runner/events.hpp"

namespace vexa::testing {

namespace fs = std::filesystem;

// Waits in tests are bounded and generous: they only stop a broken run.
inline constexpr std::chrono::seconds kPatience{20};

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the scope. Its path is canonical (no symlinks).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vexa-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(std::string_view rest) const { return (path_ / rest).string(); }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every event the runner reports, in the order the sink received them.
class RecordingSink : public runner::EventSink {
 public:
  using Event = std::variant<runner::LogEvent, runner::ExitEvent>;

  void log(runner::LogEvent event) override { add(std::move(event)); }
  void exit(runner::ExitEvent event) override { add(std::move(event)); }

  // The exit events of procId once there are at least `count` of them, or
  // nullopt when they do not come within `limit`.
  std::optional<std::vector<runner::ExitEvent>> wait_exits(
      const std::string& procId, size_t count = 1, std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return exits_locked(procId).size() >= count; })) {
      return std::nullopt;
    }
    return exits_locked(procId);
  }

  std::optional<runner::ExitEvent> wait_exit(const std::string& procId,
                                             std::chrono::milliseconds limit = kPatience) {
    auto exits = wait_exits(procId, 1, limit);
    if (!exits) return std::nullopt;
    return exits->front();
  }

  std::vector<runner::ExitEvent> exits(const std::string& procId) const {
    std::lock_guard lock(mutex_);
    return exits_locked(procId);
  }

  // Whether procId has written at least `count` lines to standard output within `limit`.
  bool wait_lines(const std::string& procId, size_t count,
                  std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::count_if(events_.begin(), events_.end(), [&](const Event& e) {
               const auto* log = std::get_if<runner::LogEvent>(&e);
               return log && log->procId == procId && std::string_view(log->stream) == "stdout";
             }) >= static_cast<std::ptrdiff_t>(count);
    });
  }

  // The lines of one stream of procId, in order.
  std::vector<std::string> lines(const std::string& procId,
                                 std::string_view stream = "stdout") const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (const auto* log = std::get_if<runner::LogEvent>(&e);
          log && log->procId == procId && stream == log->stream) {
        out.push_back(log->line);
      }
    }
    return out;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  void add(Event event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  std::vector<runner::ExitEvent> exits_locked(const std::string& procId) const {
    std::vector<runner::ExitEvent> out;
    for (const auto& e : events_) {
      if (const auto* exit = std::get_if<runner::ExitEvent>(&e); exit && exit->procId == procId) {
        out.push_back(*exit);
      }
    }
    return out;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// A TCP socket listening on 127.0.0.1 at a port the system chose.
struct Listening {
  Listening() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listening() { ::close(fd); }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  int fd;
  uint16_t port;
};

// How many descriptors this process holds open now.
inline size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace vexa::testing
