#include "runner/git_state.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include "runner/files.hpp"
#include "runner/home.hpp"
#include "runner/spawn.hpp"

extern char** environ;

namespace vexa::runner {
namespace {

using Clock = std::chrono::steady_clock;

// HEAD and .git files are a line long; anything bigger is not one.
constexpr std::uint64_t kMaxGitFile = 4096;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::string> read_small(const std::string& path) {
  auto text = read_text_file(path, kMaxGitFile);
  if (!text || !text->has_value()) return std::nullopt;
  return std::move(**text);
}

std::string parent_of(const std::string& folder) {
  const auto slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

// The repository a `.git` entry in `folder` leads to, if it is one.
std::optional<std::string> git_dir_in(const std::string& folder) {
  const std::string dotGit = (folder == "/" ? "" : folder) + "/.git";
  struct stat st {};
  if (::stat(dotGit.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dotGit;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const auto text = read_small(dotGit);
  constexpr std::string_view kPrefix = "gitdir:";
  if (!text || !text->starts_with(kPrefix)) return std::nullopt;
  const std::string target(trim(std::string_view(*text).substr(kPrefix.size())));
  if (target.empty()) return std::nullopt;
  return target.front() == '/' ? target : (folder == "/" ? "" : folder) + "/" + target;
}

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Counts the entries of porcelain output fed to it a piece at a time.
class PorcelainCounter {
 public:
  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\0') {
        if (source_) {
          source_ = false;
        } else if (at_ > 0) {
          ++count_;
          source_ = renamed_;
        }
        at_ = 0;
        renamed_ = false;
        continue;
      }
      // The status code is the first two bytes; R or C in either is a rename or copy.
      if (!source_ && at_ < 2 && (c == 'R' || c == 'C')) renamed_ = true;
      ++at_;
    }
  }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
  std::size_t at_ = 0;   // bytes of the current field read so far
  bool source_ = false;  // the current field is a rename's source path
  bool renamed_ = false;
};

// `git status --porcelain=v1 -z` in `folder`: its output counted as it
// arrives, or none when git cannot run there, fails, or `limit` passes
// (then `timedOut` is set and its process group is killed).
std::optional<std::size_t> count_changes(const std::string& folder, std::chrono::milliseconds limit,
                                         bool& timedOut) {
  int out[2];
  if (make_pipe(out) != 0) return std::nullopt;
  ChildSpawn child;
  child.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  child.copy(out[1], STDOUT_FILENO);
  child.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  // No optional locks: a status in the background never holds the index
  // lock against the person's own git commands. No file-system monitor: a
  // folder's own config must not name a program that merely showing its page
  // would run.
  std::array<const char*, 8> argv = {"git",    "--no-optional-locks", "-c", "core.fsmonitor=false",
                                     "status", "--porcelain=v1",      "-z", nullptr};
  pid_t pid = 0;
  const int rc = child.spawn(pid, "git", true, const_cast<char**>(argv.data()), environ, folder);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  const auto deadline = Clock::now() + limit;
  const auto left_ms = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  };
  PorcelainCounter counter;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, left_ms());
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timedOut = polled == 0;
      break;
    }
    const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    counter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(out[0]);
  // Its output has ended; so does git, normally at once.
  int status = -1;
  pid_t done = 0;
  while (!timedOut && (done = ::waitpid(pid, &status, WNOHANG)) == 0) {
    if (left_ms() == 0) {
      timedOut = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (done != pid) {
    if (timedOut) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return counter.count();
}

}  // namespace

std::optional<std::string> find_git_dir(const std::string& folder) {
  std::string at = expand_home(folder);
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  if (at.empty() || at.front() != '/') return std::nullopt;
  for (;;) {
    if (auto dir = git_dir_in(at)) return dir;
    if (at == "/") return std::nullopt;
    at = parent_of(at);
  }
}

std::optional<GitHead> parse_head(std::string_view text) {
  text = trim(text);
  constexpr std::string_view kRef = "ref:";
  constexpr std::string_view kBranch = "refs/heads/";
  if (text.starts_with(kRef)) {
    auto ref = trim(text.substr(kRef.size()));
    if (ref.starts_with(kBranch)) ref.remove_prefix(kBranch.size());
    if (ref.empty()) return std::nullopt;
    return GitHead{std::string(ref), false};
  }
  if (is_object_id(text)) return GitHead{std::string(text.substr(0, 7)), true};
  return std::nullopt;
}

std::size_t count_porcelain(std::string_view output) {
  PorcelainCounter counter;
  counter.feed(output);
  return counter.count();
}

std::optional<GitState> git_state(const std::string& folder, std::chrono::milliseconds limit) {
  const auto dir = find_git_dir(folder);
  if (!dir) return std::nullopt;
  const auto text = read_small(*dir + "/HEAD");
  if (!text) return std::nullopt;
  auto head = parse_head(*text);
  if (!head) return std::nullopt;
  bool timedOut = false;
  auto changed = count_changes(expand_home(folder), limit, timedOut);
  if (!changed && !timedOut) return std::nullopt;
  return GitState{std::move(*head), changed};
}

}  // namespace vexa::runner
