// What the process groups the runner started are doing: the TCP ports their
// processes listen on and their load, and who listens on a given port. One
// file per system reads it (Linux: /proc); nothing here signals anything.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexa::runner {

struct GroupStats {
  std::vector<uint16_t> ports;  // listening TCP ports (IPv4 or IPv6), ascending, once each
  uint64_t cpuMs = 0;           // CPU time its live processes have used so far, user and system
  uint64_t rssBytes = 0;        // resident memory of its live processes
};

// One entry per group of `groups` that still has a process.
std::map<pid_t, GroupStats> read_group_stats(const std::vector<pid_t>& groups);

struct PortOwner {
  uid_t uid = 0;                       // of the listening socket
  std::optional<pid_t> pid;            // found only among processes whose files we may read
  std::optional<pid_t> ppid;
  std::optional<pid_t> pgid;
  std::optional<pid_t> sid;            // its session
  std::string name;                    // the process's command name
  std::optional<int64_t> startedAtMs;  // since the Unix epoch
};

// Who listens on TCP `port`, or nullopt when nothing does.
std::optional<PortOwner> port_owner(uint16_t port);

// The sessions that the children of `parent` belong to.
std::set<pid_t> child_sessions(pid_t parent);

}  // namespace vexa::runner
