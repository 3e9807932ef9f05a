// The process runner: starts the user's login shell with a script text in a
// process group of its own, streams its output line by line to an EventSink,
// reports how it ended, and signals process groups on request.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/events.hpp"
#include "runner/result.hpp"
#include "runner/run_log.hpp"

namespace vexa::runner {

using Env = std::map<std::string, std::string>;

// SHELL when set and valid UTF-8; else /bin/zsh when present, else the
// user's shell from the password database, else /bin/sh.
std::string login_shell();

// Sends SIGTERM to the process group. Groups 0 and 1 (and anything not
// positive) are never signalled; failures are ignored.
void kill_group(pid_t pgid);

// A line longer than this reaches the sink in pieces of at most this size.
inline constexpr std::size_t kMaxLine = 1024 * 1024;

// How long a stopped group has to end after SIGTERM before it gets SIGKILL.
inline constexpr std::chrono::milliseconds kStopGrace{3000};

class Procs {
 public:
  explicit Procs(std::shared_ptr<EventSink> sink, std::chrono::milliseconds grace = kStopGrace);
  ~Procs();
  Procs(const Procs&) = delete;
  Procs& operator=(const Procs&) = delete;

  // Runs `shell -lc script` with stdin from /dev/null and stdout/stderr on
  // pipes. Resolves once the child has started; its table entry replaces any
  // entry of the same procId. With a `log`, every line also goes to it.
  Status run_process(const std::string& procId, const std::string& script,
                     const std::optional<std::string>& cwd, const std::optional<Env>& env,
                     std::shared_ptr<RunLog> log = nullptr);

  // Sends SIGTERM to the group filed under procId, if any, and SIGKILL to
  // what is left of it once the grace period has passed while the process is
  // still listed. Returns at once; never fails.
  void kill_process(const std::string& procId);

  // At quit: SIGTERM to every listed group, then, once the table is empty or
  // the grace period is over, SIGKILL to the groups still listed. Returns
  // within the grace period; the table is left as it is.
  void kill_all();

  std::optional<pid_t> find(const std::string& procId) const;
  std::vector<pid_t> groups() const;
  // Every listed procId with its group.
  std::map<std::string, pid_t> listed() const;

  struct Table;

 private:
  std::shared_ptr<Table> table_;
  std::shared_ptr<EventSink> sink_;
  std::chrono::milliseconds grace_;
};

}  // namespace vexa::runner
