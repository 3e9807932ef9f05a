// Linux: everything comes from /proc. A process may end between two reads;
// whatever cannot be read is left out.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Listening TCP sockets by inode, from /proc/net/tcp and tcp6.
std::unordered_map<uint64_t, Listener> listening_sockets() {
  std::unordered_map<uint64_t, Listener> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      sockets[std::strtoull(inode.c_str(), nullptr, 10)] = {
          static_cast<uint16_t>(std::strtoul(local.c_str() + colon + 1, nullptr, 16)),
          static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10))};
    }
  }
  return sockets;
}

struct ProcStat {
  std::string name;
  bool zombie = false;  // ended, not yet reaped: no load, no sockets
  pid_t pgid = 0;
  uint64_t ticks = 0;       // utime + stime
  uint64_t startTicks = 0;  // since boot
  uint64_t rssPages = 0;
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name sits in parentheses and may hold anything, parentheses too.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> f;  // f[0] is field 3 (state)
  for (std::string word; rest >> word && f.size() < 22;) f.push_back(word);
  if (f.size() < 22) return std::nullopt;
  const auto num = [&](int field) { return std::strtoull(f[field - 3].c_str(), nullptr, 10); };
  return ProcStat{text.substr(open + 1, close - open - 1), f[0] == "Z", static_cast<pid_t>(num(5)),
                  num(14) + num(15), num(22), num(24)};
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid > 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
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
  for (const pid_t pid : all_pids()) {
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
  for (const pid_t pid : all_pids()) {
    const auto held = socket_inodes(pid);
    const auto it = std::find_if(held.begin(), held.end(), [&](uint64_t i) { return inodes.contains(i); });
    if (it == held.end()) continue;
    const auto stat = read_stat(pid);
    if (!stat) continue;
    owner.uid = sockets.at(*it).uid;
    owner.pid = pid;
    owner.pgid = stat->pgid;
    owner.name = stat->name;
    if (hz > 0) owner.startedAtMs = boot_time_ms() + static_cast<int64_t>(stat->startTicks * 1000 / hz);
    break;
  }
  return owner;
}

}  // namespace vexa::runner
