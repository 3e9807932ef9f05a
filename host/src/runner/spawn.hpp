// How the host starts a child: as the leader of a process group of its own,
// with an empty signal mask and default signal handling, with the standard
// descriptors it is given and none of the host's others, in a folder.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace vexa::runner {

// A pipe whose both ends are close-on-exec; the copies made onto a child's
// standard descriptors are not. 0, or -1 with errno set.
int make_pipe(int fds[2]);

class ChildSpawn {
 public:
  ChildSpawn();
  ~ChildSpawn();
  ChildSpawn(const ChildSpawn&) = delete;
  ChildSpawn& operator=(const ChildSpawn&) = delete;

  // One of the child's standard descriptors: a file opened there, or a copy of `from`.
  void open(int fd, const char* path, int flags);
  void copy(int from, int fd);

  // Starts `argv` (`program` looked for on PATH when `search`) in `folder`
  // with `envp`. 0, or the error number.
  int spawn(pid_t& pid, const char* program, bool search, char* const argv[], char* const envp[],
            const std::optional<std::string>& folder);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  short flags_;
};

}  // namespace vexa::runner
