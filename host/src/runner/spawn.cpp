/*
 * Starts children with posix_spawn: each child leads a new process group, has an empty signal mask
 * and every signal at its default. open() and copy() add file actions to the object, so they must
 * come before spawn(), which also keeps descriptors above standard error out of the child.
 */
#include "runner/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vexa::runner {

int make_pipe(int fds[2]) {
#ifdef __linux__
  return ::pipe2(fds, O_CLOEXEC);
#else
  // Without pipe2, close-on-exec is set on each end after the pipe is made.
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return 0;
#endif
}

ChildSpawn::ChildSpawn()
    : flags_(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attr_);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  // With POSIX_SPAWN_SETPGROUP, group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attr_, 0);
}

ChildSpawn::~ChildSpawn() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

void ChildSpawn::open(int fd, const char* path, int flags) {
  posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
}

void ChildSpawn::copy(int from, int fd) { posix_spawn_file_actions_adddup2(&actions_, from, fd); }

int ChildSpawn::spawn(pid_t& pid, const char* program, bool search, char* const argv[],
                      char* const envp[], const std::optional<std::string>& folder) {
  // Whatever else the host holds open (its own or a library's, close-on-exec
  // or not) stays out of the child.
  short flags = flags_;
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  // Added after open() and copy(), so the standard descriptors they set up survive the close.
  posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
  if (folder) posix_spawn_file_actions_addchdir_np(&actions_, folder->c_str());
  posix_spawnattr_setflags(&attr_, flags);
  // Both calls return an error number rather than setting errno.
  return search ? ::posix_spawnp(&pid, program, &actions_, &attr_, argv, envp)
                : ::posix_spawn(&pid, program, &actions_, &attr_, argv, envp);
}

}  // namespace vexa::runner
