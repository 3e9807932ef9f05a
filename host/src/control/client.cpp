/*
 * Connects the command line to the window on the data folder. Client::open first tries the socket;
 * when that fails and no process holds the folder's lock it spawns the window detached, then
 * retries the socket until it answers, the spawned process ends or a deadline passes. A Client
 * owns the socket descriptor and a LineReader on it, and each request writes one JSON line and
 * reads one answer line, splitting an "ok" value from an error text with optional candidates.
 */
#include "control/client.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/config.hpp"

extern char** environ;

namespace vexa::control {
namespace {

constexpr auto kStartTime = std::chrono::seconds(30);
constexpr auto kRetryEvery = std::chrono::milliseconds(100);

// True when some process holds the folder's lock: a window runs there, or is starting.
bool window_holds(const std::string& folder) {
  // A missing lock file, or a symlink in its place, fails the open and counts as not held.
  const int lock = ::open((folder + "/" + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lock < 0) return false;
  // A shared lock fails with EWOULDBLOCK only while another process holds it exclusively; a shared
  // lock this call gets is released by the close.
  const bool held = flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(lock);
  return held;
}

// Starts the window detached from this process: its own session, no terminal.
Result<pid_t> start_window(const std::string& program) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno, hence strerror(failed).
  if (failed != 0)
    return Error{std::string("Could not start the process: ") + std::strerror(failed)};
  return pid;
}

}  // namespace

std::string own_program() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty string when /proc/self/exe cannot be read; Client::open then does not start a window.
  return error ? std::string() : self.string();
}

Result<std::string> data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // XDG_DATA_HOME counts only when absolute; otherwise HOME=/home/u gives /home/u/.local/share
  // followed by the identifier.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return Error{"Could not determine the application data directory: no home folder is known"};
  }
  return base + "/" + std::string(app::config::kIdentifier);
}

Result<Client> Client::open(const std::string& folder, const std::string& program,
                            void (*notice)(const std::string&)) {
  const std::string product(app::config::kProductName);
  if (const int fd = connect_folder(folder); fd >= 0) return Client(fd);
  // When the lock is held but the socket does not answer, a window is taken to be starting, so the
  // loop waits for it without spawning another.
  const bool running = window_holds(folder);
  if (!running && program.empty()) return Error{product + " is not running"};
  std::optional<pid_t> started;
  if (!running) {
    if (notice) notice("Starting " + product + "\u2026");
    auto pid = start_window(program);
    if (!pid) return Error{pid.error()};
    started = *pid;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  // With 30 s and 100 ms steps this makes about 300 attempts, the first 100 ms after the spawn.
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kRetryEvery);
    if (const int fd = connect_folder(folder); fd >= 0) return Client(fd);
    int status = 0;
    // WNOHANG lets a spawned window that has already ended stop the wait early; a kill by signal
    // 11 is reported as status 139.
    if (started && waitpid(*started, &status, WNOHANG) == *started) {
      return Error{
          product + " could not start (it ended with status " +
          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
          "); it needs a display"};
    }
  }
  return Error{product + " is running with the data folder " + folder +
               ", but its window could not be reached"};
}

Client::Client(int fd) : fd_(fd), reader_(fd, kMaxAnswerBytes) {}
// The moved-from Client gets -1 so its destructor does not close the socket now owned here.
Client::Client(Client&& other) noexcept : fd_(other.fd_), reader_(std::move(other.reader_)) {
  other.fd_ = -1;
}
Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

std::variant<json, Refusal> Client::request(const std::string& method, const json& params) {
  const std::string product(app::config::kProductName);
  const json message{{"method", method}, {"params", params}};
  if (!write_line(fd_, message.dump(-1, ' ', false, json::error_handler_t::replace)))
    return Refusal{product + " closed the connection", std::nullopt};
  std::string line;
  // Any reader result other than a line, including an answer over kMaxAnswerBytes, is reported as
  // a closed connection.
  if (reader_.next(line) != LineReader::Read::kLine)
    return Refusal{product + " closed the connection", std::nullopt};
  // Parsing without exceptions yields a discarded value, which is not an object, for bad JSON.
  const json answer = json::parse(line, nullptr, false);
  if (!answer.is_object())
    return Refusal{product + " gave an answer that is not JSON", std::nullopt};
  // "ok" wins even when "error" is also present, and its value may be null.
  if (answer.contains("ok")) return answer["ok"];
  // A missing error text becomes "refused"; non-string candidates are skipped, and an empty array
  // still sets candidates.
  Refusal refusal{answer.value("error", std::string("refused")), std::nullopt};
  if (const auto it = answer.find("candidates"); it != answer.end() && it->is_array()) {
    refusal.candidates.emplace();
    for (const auto& name : *it)
      if (name.is_string()) refusal.candidates->push_back(name.get<std::string>());
  }
  return refusal;
}

Result<json> Client::call(const std::string& method, const json& params) {
  auto answer = request(method, params);
  // call keeps only the refusal's text and drops any candidates.
  if (auto* refusal = std::get_if<Refusal>(&answer)) return Error{refusal->text};
  return std::get<json>(std::move(answer));
}

}  // namespace vexa::control
