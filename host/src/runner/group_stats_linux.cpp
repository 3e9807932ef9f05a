// Linux: everything comes from /proc. A process may end between two reads;
// whatever cannot be read is left out.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>

#include "runner/group_stats.hpp"

namespace vexa::runner {
namespace {

struct Listener {
  uint16_t port;
  uid_t uid;
};

// Listening TCP sockets (IPv4 and IPv6) by inode, as the kernel's socket
// diagnostics list them: only the listening ones, without reading the
// tables of every connection.
std::unordered_map<uint64_t, Listener> listening_sockets() {
  std::unordered_map<uint64_t, Listener> sockets;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return sockets;
  for (const uint8_t family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << TCP_LISTEN;
    if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) continue;
    // Larger than any part of a dump the kernel sends.
    std::vector<nlmsghdr> buffer(64 * 1024 / sizeof(nlmsghdr));
    for (bool more = true; more;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size() * sizeof(nlmsghdr), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      auto len = static_cast<unsigned>(n);
      for (auto* h = buffer.data(); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          more = false;
          break;
        }
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        sockets[msg->idiag_inode] = {ntohs(msg->id.idiag_sport), msg->idiag_uid};
      }
    }
  }
  ::close(fd);
  return sockets;
}

struct ProcStat {
  std::string name;
  bool zombie = false;  // ended, not yet reaped: no load, no sockets
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  uint64_t ticks = 0;       // utime + stime
  uint64_t startTicks = 0;  // since boot
  uint64_t rssPages = 0;
};

std::optional<ProcStat> read_stat(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buffer, static_cast<size_t>(n));
  // The name sits in parentheses and may hold anything, parentheses too.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> f;  // f[0] is field 3 (state)
  for (std::string word; rest >> word && f.size() < 22;) f.push_back(word);
  if (f.size() < 22) return std::nullopt;
  const auto num = [&](int field) { return std::strtoull(f[field - 3].c_str(), nullptr, 10); };
  return ProcStat{text.substr(open + 1, close - open - 1),
                  f[0] == "Z",
                  static_cast<pid_t>(num(4)),
                  static_cast<pid_t>(num(5)),
                  static_cast<pid_t>(num(6)),
                  num(14) + num(15),
                  num(22),
                  num(24)};
}

// The processes owned by `uid` (their /proc entry's owner, the effective
// uid), or every process for nullopt.
std::vector<pid_t> processes_of(std::optional<uid_t> uid) {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat st {};
    if (uid && (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || st.st_uid != *uid))
      continue;
    pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return pids;
}

// The socket inodes a process holds open (only for processes whose files we may read).
std::vector<uint64_t> socket_inodes(pid_t pid) {
  std::vector<uint64_t> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return inodes;
  char target[64];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string_view(target, static_cast<size_t>(n)).starts_with("socket:[")) {
      inodes.push_back(std::strtoull(target + 8, nullptr, 10));
    }
  }
  ::closedir(dir);
  return inodes;
}

int64_t boot_time_ms() {
  std::ifstream in("/proc/stat");
  std::string key;
  for (int64_t value = 0; in >> key;) {
    if (key == "btime" && in >> value) return value * 1000;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

}  // namespace

std::map<pid_t, GroupStats> read_group_stats(const std::vector<pid_t>& groups) {
  std::map<pid_t, GroupStats> stats;
  if (groups.empty()) return stats;
  const std::set<pid_t> wanted(groups.begin(), groups.end());
  const auto sockets = listening_sockets();
  const long hz = ::sysconf(_SC_CLK_TCK);
  const long page = ::sysconf(_SC_PAGESIZE);
  // The runner's children are this user's: for a user, nobody else's
  // process is read (root's children may have become anyone).
  for (const pid_t pid : processes_of(::geteuid() == 0 ? std::nullopt : std::optional(::geteuid()))) {
    const auto stat = read_stat(pid);
    if (!stat || stat->zombie || !wanted.contains(stat->pgid)) continue;
    GroupStats& group = stats[stat->pgid];
    group.cpuMs += hz > 0 ? stat->ticks * 1000 / static_cast<uint64_t>(hz) : 0;
    group.rssBytes += stat->rssPages * static_cast<uint64_t>(page);
    for (const uint64_t inode : socket_inodes(pid)) {
      if (const auto it = sockets.find(inode); it != sockets.end()) group.ports.push_back(it->second.port);
    }
  }
  for (auto& [pgid, group] : stats) {
    std::sort(group.ports.begin(), group.ports.end());
    group.ports.erase(std::unique(group.ports.begin(), group.ports.end()), group.ports.end());
  }
  return stats;
}

std::optional<PortOwner> port_owner(uint16_t port) {
  const auto sockets = listening_sockets();
  std::set<uint64_t> inodes;
  PortOwner owner;
  for (const auto& [inode, listener] : sockets) {
    if (listener.port != port) continue;
    inodes.insert(inode);
    owner.uid = listener.uid;
  }
  if (inodes.empty()) return std::nullopt;
  const long hz = ::sysconf(_SC_CLK_TCK);
  // Whether `pid` holds the socket; fills in the owner when it does.
  const auto holds = [&](pid_t pid) {
    const auto held = socket_inodes(pid);
    const auto it = std::find_if(held.begin(), held.end(), [&](uint64_t i) { return inodes.contains(i); });
    if (it == held.end()) return false;
    const auto stat = read_stat(pid);
    if (!stat) return false;
    owner.uid = sockets.at(*it).uid;
    owner.pid = pid;
    owner.ppid = stat->ppid;
    owner.pgid = stat->pgid;
    owner.sid = stat->sid;
    owner.name = stat->name;
    if (hz > 0) owner.startedAtMs = boot_time_ms() + static_cast<int64_t>(stat->startTicks * 1000 / hz);
    return true;
  };
  // Only the descriptors of the socket's user's processes are read: it made
  // the socket, and a user may read no one else's. Root, who may, reads the
  // others' only when none of those holds it.
  const uid_t maker = owner.uid;
  if (::geteuid() != 0 && maker != ::geteuid()) return owner;
  const auto candidates = processes_of(maker);
  if (std::any_of(candidates.begin(), candidates.end(), holds) || ::geteuid() != 0) return owner;
  const std::set<pid_t> seen(candidates.begin(), candidates.end());
  for (const pid_t pid : processes_of(std::nullopt)) {
    if (!seen.contains(pid) && holds(pid)) break;
  }
  return owner;
}

std::set<pid_t> child_sessions(pid_t parent) {
  std::set<pid_t> sessions;
  for (const pid_t pid : processes_of(std::nullopt)) {
    if (const auto stat = read_stat(pid); stat && stat->ppid == parent) sessions.insert(stat->sid);
  }
  return sessions;
}

}  // namespace vexa::runner
