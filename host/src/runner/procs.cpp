#include "runner/procs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "runner/home.hpp"
#include "runner/spawn.hpp"
#include "runner/text.hpp"

extern char** environ;

namespace vexa::runner {

// The leader of every listed group stays unreaped (a zombie once it has
// exited) until its entry is gone, so a listed id is always one of our own
// groups: the system cannot hand the id to another process meanwhile. Signals
// are sent with the mutex held, so an entry cannot be removed and its leader
// reaped between the look-up and the signal.
struct Procs::Table {
  mutable std::mutex mutex;
  std::condition_variable removed;  // notified whenever an entry goes
  std::unordered_map<std::string, pid_t> pids;

  // Signals procId's group if procId still names `pid`.
  bool signal_if_listed(const std::string& procId, pid_t pid, int sig) {
    std::lock_guard lock(mutex);
    const auto it = pids.find(procId);
    if (it == pids.end() || it->second != pid) return false;
    signal_group(pid, sig);
    return true;
  }

  static void signal_group(pid_t pgid, int sig) {
    if (pgid > 1) ::kill(-pgid, sig);
  }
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

// Where a piece of at most `limit` bytes starting at `start` should end: at
// `start + limit`, moved back to the start of a character it would cut.
size_t piece_end(std::string_view bytes, size_t start, size_t limit) {
  const auto continuation = [&](size_t i) {
    return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
  };
  size_t cut = start + limit;
  for (int back = 0; back < 3 && cut > start + 1 && continuation(cut); ++back) --cut;
  return continuation(cut) ? start + limit : cut;
}

// Reads one output pipe to its end and emits every line; a line longer than
// kMaxLine goes out in pieces of at most kMaxLine bytes, cut between
// characters. The sink may block (back-pressure): reading waits meanwhile.
// Each line also goes to the run's log file, when there is one, which is
// written out whenever the pipe has been read dry.
void read_lines(int fd, const std::string& procId, const char* stream, EventSink& sink,
                const std::shared_ptr<RunLog>& log) {
  char buf[kReadBuffer];
  std::string pending;
  auto emit = [&](std::string_view bytes) {
    std::string line = text::utf8_lossy(bytes);
    if (log) log->append(stream, line);
    sink.log(LogEvent{procId, stream, std::move(line)});
  };
  // Emits pieces while more than one piece is left of `line`; returns the rest.
  auto emit_pieces = [&](std::string_view line) {
    while (line.size() > kMaxLine) {
      const size_t cut = piece_end(line, 0, kMaxLine);
      emit(line.substr(0, cut));
      line.remove_prefix(cut);
    }
    return line;
  };
  auto emit_line = [&](std::string_view bytes) { emit(emit_pieces(text::trim_line_end(bytes))); };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    for (size_t nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n')) {
      if (pending.empty()) {
        emit_line(chunk.substr(0, nl + 1));
      } else {
        pending.append(chunk.substr(0, nl + 1));
        emit_line(pending);
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
    if (log) log->flush();
    pending.append(chunk);
    // Carriage returns at the end may still turn out to end the line, so they
    // do not count towards a piece (unless there are very many of them).
    if (text::trim_line_end(pending).size() > kMaxLine || pending.size() > 2 * kMaxLine) {
      pending.erase(0, pending.size() - emit_pieces(pending).size());
    }
  }
  if (!pending.empty()) emit_line(pending);
  if (log) log->flush();
  ::close(fd);
}

// Waits for the child to exit and leaves it unreaped: its id stays taken.
std::optional<int> wait_exit_code(pid_t pid) {
  siginfo_t info{};
  int r = 0;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r != 0 || info.si_pid != pid || info.si_code != CLD_EXITED) return std::nullopt;
  return info.si_status;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Removes procId's entry if it is still this process's own.
void remove_entry(Procs::Table& table, const std::string& procId, pid_t pid) {
  {
    std::lock_guard lock(table.mutex);
    const auto it = table.pids.find(procId);
    if (it == table.pids.end() || it->second != pid) return;
    table.pids.erase(it);
  }
  table.removed.notify_all();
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

void kill_group(pid_t pgid) { Procs::Table::signal_group(pgid, SIGTERM); }

Procs::Procs(std::shared_ptr<EventSink> sink, std::chrono::milliseconds grace)
    : table_(std::make_shared<Table>()), sink_(std::move(sink)), grace_(grace) {}

Procs::~Procs() = default;

Status Procs::run_process(const std::string& procId, const std::string& script,
                          const std::optional<std::string>& cwd, const std::optional<Env>& env,
                          std::shared_ptr<RunLog> log) {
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

  ChildSpawn child;
  child.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  child.copy(out[1], STDOUT_FILENO);
  child.copy(err[1], STDERR_FILENO);

  const std::string shell = login_shell();
  std::vector<char*> argv = {const_cast<char*>(shell.c_str()), const_cast<char*>("-lc"),
                             const_cast<char*>(script.c_str()), nullptr};
  std::vector<std::string> envs = child_environment(env);
  std::vector<char*> envp;
  envp.reserve(envs.size() + 1);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = child.spawn(pid, shell.c_str(), false, argv.data(), envp.data(), folder);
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
    (*readers)[0] = std::thread(read_lines, out[0], procId, "stdout", std::ref(*sink_), log);
    out[0] = -1;
    (*readers)[1] = std::thread(read_lines, err[0], procId, "stderr", std::ref(*sink_), log);
    err[0] = -1;
    std::thread([table = table_, sink = sink_, procId, pid, readers] {
      const auto code = wait_exit_code(pid);
      for (auto& reader : *readers) reader.join();
      remove_entry(*table, procId, pid);
      reap(pid);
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
    remove_entry(*table_, procId, pid);
    reap(pid);
    return Error{"Could not start the process: " + std::string(e.what())};
  }
  return ok();
}

void Procs::kill_process(const std::string& procId) {
  const auto pid = find(procId);
  if (!pid || !table_->signal_if_listed(procId, *pid, SIGTERM)) return;
  try {
    std::thread([table = table_, procId, pid = *pid, grace = grace_] {
      std::unique_lock lock(table->mutex);
      const auto listed = [&] {
        const auto it = table->pids.find(procId);
        return it != table->pids.end() && it->second == pid;
      };
      if (table->removed.wait_for(lock, grace, [&] { return !listed(); })) return;
      Table::signal_group(pid, SIGKILL);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the grace period: the stop is only the polite one.
  }
}

void Procs::kill_all() {
  std::unique_lock lock(table_->mutex);
  for (const auto& [procId, pid] : table_->pids) Table::signal_group(pid, SIGTERM);
  table_->removed.wait_for(lock, grace_, [&] { return table_->pids.empty(); });
  for (const auto& [procId, pid] : table_->pids) Table::signal_group(pid, SIGKILL);
}

std::map<std::string, pid_t> Procs::listed() const {
  std::lock_guard lock(table_->mutex);
  return {table_->pids.begin(), table_->pids.end()};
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
