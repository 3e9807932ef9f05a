#include "runner/procs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "runner/home.hpp"
#include "runner/text.hpp"

extern char** environ;

namespace vexa::runner {

struct Procs::Table {
  mutable std::mutex mutex;
  std::unordered_map<std::string, pid_t> pids;
};

namespace {

constexpr size_t kReadBuffer = 8192;

bool is_blank(const std::string& s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose both ends are close-on-exec; dup2 in the child clears the flag
// on the copies that become stdout and stderr.
int make_pipe(int fds[2]) {
#ifdef __linux__
  return ::pipe2(fds, O_CLOEXEC);
#else
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return 0;
#endif
}

std::vector<std::string> child_environment(const std::optional<Env>& env) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (env) {
      const auto eq = entry.find('=');
      if (env->contains(std::string(entry.substr(0, eq)))) continue;
    }
    out.emplace_back(entry);
  }
  if (env) {
    for (const auto& [name, value] : *env) out.push_back(name + "=" + value);
  }
  return out;
}

// Reads one output pipe to its end and emits every line.
void read_lines(int fd, const std::string& procId, const char* stream, EventSink& sink) {
  char buf[kReadBuffer];
  std::string pending;
  auto emit = [&](std::string_view bytes) {
    sink.log(LogEvent{procId, stream, text::utf8_lossy(text::trim_line_end(bytes))});
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    for (size_t nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n')) {
      if (pending.empty()) {
        emit(chunk.substr(0, nl + 1));
      } else {
        pending.append(chunk.substr(0, nl + 1));
        emit(pending);
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
    pending.append(chunk);
  }
  if (!pending.empty()) emit(pending);
  ::close(fd);
}

std::optional<int> wait_exit_code(pid_t pid) {
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

void remove_entry(Procs::Table& table, const std::string& procId) {
  std::lock_guard lock(table.mutex);
  table.pids.erase(procId);
}

}  // namespace

std::string login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && text::is_utf8(shell)) {
    return shell;
  }
  if (::access("/bin/zsh", X_OK) == 0) return "/bin/zsh";
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_shell != nullptr && *pw->pw_shell != '\0') {
    return pw->pw_shell;
  }
  return "/bin/sh";
}

void kill_group(pid_t pgid) {
  if (pgid > 1) ::kill(-pgid, SIGTERM);
}

Procs::Procs(std::shared_ptr<EventSink> sink)
    : table_(std::make_shared<Table>()), sink_(std::move(sink)) {}

Procs::~Procs() = default;

Status Procs::run_process(const std::string& procId, const std::string& script,
                          const std::optional<std::string>& cwd, const std::optional<Env>& env) {
  // The child sees C strings: a NUL would silently cut the text short.
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  bool nul = has_nul(script) || (cwd && has_nul(*cwd));
  for (const auto& [name, value] : env.value_or(Env{}))
    nul = nul || has_nul(name) || has_nul(value);
  if (nul)
    return Error{
        "Could not start the process: the script, folder or environment holds a NUL character"};
  std::optional<std::string> folder;
  if (cwd && !is_blank(*cwd)) {
    folder = expand_home(*cwd);
    if (!is_directory(*folder)) return Error{"Folder not found: " + *folder};
  }

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (make_pipe(out) != 0 || make_pipe(err) != 0) {
    const std::string reason = std::strerror(errno);
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
    return Error{"Could not start the process: " + reason};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string shell = login_shell();
  std::vector<char*> argv = {const_cast<char*>(shell.c_str()), const_cast<char*>("-lc"),
                             const_cast<char*>(script.c_str()), nullptr};
  std::vector<std::string> envs = child_environment(env);
  std::vector<char*> envp;
  envp.reserve(envs.size() + 1);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_fd(out[0]);
    close_fd(err[0]);
    return Error{"Could not start the process: " + std::string(std::strerror(rc))};
  }

  {
    std::lock_guard lock(table_->mutex);
    table_->pids[procId] = pid;
  }

  // The exit waiter owns the readers; until it exists they are ours to join.
  auto readers = std::make_shared<std::array<std::thread, 2>>();
  try {
    (*readers)[0] = std::thread(read_lines, out[0], procId, "stdout", std::ref(*sink_));
    out[0] = -1;
    (*readers)[1] = std::thread(read_lines, err[0], procId, "stderr", std::ref(*sink_));
    err[0] = -1;
    std::thread([table = table_, sink = sink_, procId, pid, readers] {
      const auto code = wait_exit_code(pid);
      for (auto& reader : *readers) reader.join();
      remove_entry(*table, procId);
      sink->exit(ExitEvent{procId, code});
    }).detach();
  } catch (const std::system_error& e) {
    // Without its threads the child cannot be watched: end it at once.
    ::kill(-pid, SIGKILL);
    close_fd(out[0]);
    close_fd(err[0]);
    for (auto& reader : *readers) {
      if (reader.joinable()) reader.join();
    }
    wait_exit_code(pid);
    remove_entry(*table_, procId);
    return Error{"Could not start the process: " + std::string(e.what())};
  }
  return ok();
}

void Procs::kill_process(const std::string& procId) {
  if (const auto pid = find(procId)) kill_group(*pid);
}

void Procs::kill_all() {
  for (const pid_t pid : groups()) kill_group(pid);
}

std::optional<pid_t> Procs::find(const std::string& procId) const {
  std::lock_guard lock(table_->mutex);
  const auto it = table_->pids.find(procId);
  if (it == table_->pids.end()) return std::nullopt;
  return it->second;
}

std::vector<pid_t> Procs::groups() const {
  std::lock_guard lock(table_->mutex);
  std::vector<pid_t> out;
  out.reserve(table_->pids.size());
  for (const auto& [id, pid] : table_->pids) out.push_back(pid);
  return out;
}

}  // namespace vexa::runner
