// Cold start: the app beside a bare WebKitGTK window, in turns, on the same
// display and machine, each run with a fresh throwaway HOME and XDG folders
// (so no web cache or data directory survives from a previous run).
//
// How it is measured, and why this way: both programs get the same observer
// (load_probe.cpp, preloaded), which reports the same points of the same
// WebKitGTK load in both processes: reaching webkit_web_view_load_uri, the
// main document committed, the main frame loaded (its scripts have run and
// its load event fired), and two animation frames after that (drawn). Time
// zero is the moment just before posix_spawn. Nothing here goes through
// WebDriver, whose session set-up would add the same large constant to both
// programs and pull the ratio towards 1. The app's own page sends no script
// message at start, so "first script message" is reported for the bare
// window only; "loaded" and "drawn" are the fair comparison.
//
//   bench_cold_start --app <binary> --bare <binary> --page <html> --probe <so> [--reps N]
//                    [--data <doors.json>]
//
// With --data the app is also started, in the same turns, with that data file
// in place (a large document), and reported as a third column.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> marks;  // marks a run waits for
  std::string data;                // a data file placed in the app's data folder first, if any
};

using Marks = std::map<std::string, double>;  // mark -> ms after spawn

// Waits up to `ms` for the child to end; true when it did.
bool reap(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10'000);
  }
  return false;
}

std::optional<Marks> run_once(const Program& program, const std::string& probe,
                              std::string& problem) {
  char pattern[] = "/tmp/vexa-bench-cold-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    problem = "mkdtemp failed";
    return std::nullopt;
  }
  const fs::path home = pattern;
  fs::create_directories(home / ".run");
  fs::permissions(home / ".run", fs::perms::owner_all, fs::perm_options::replace);
  if (!program.data.empty()) {
    const fs::path folder = home / ".local/share/dev.vexa.home";
    fs::create_directories(folder);
    fs::copy_file(program.data, folder / "doors.json");
  }

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name.starts_with("XDG_") || name == "LD_PRELOAD" ||
        name == "VEXA_PROBE_FD")
      continue;
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / ".run").string());
  env.push_back("LD_PRELOAD=" + probe);
  env.push_back("VEXA_PROBE_FD=3");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    problem = "pipe failed";
    return std::nullopt;
  }
  const std::string log = (home / "stderr.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr,
                            0);  // its WebKit helpers share the group, so one signal ends all
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const long long start = now_ns();
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    problem = std::string("could not start ") + argv[0] + ": " + std::strerror(rc);
    fs::remove_all(home);
    return std::nullopt;
  }

  Marks marks;
  std::string pending;
  const long long deadline = start + 30'000'000'000LL;
  const auto complete = [&] {
    return std::all_of(program.marks.begin(), program.marks.end(),
                       [&](const std::string& m) { return marks.contains(m); });
  };
  while (!complete()) {
    const long long left_ms = (deadline - now_ns()) / 1'000'000;
    pollfd p{fds[0], POLLIN, 0};
    if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0) break;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string mark = line.substr(0, space);
      if (!marks.contains(mark)) marks[mark] = (std::atoll(line.c_str() + space + 1) - start) / 1e6;
    }
  }
  close(fds[0]);

  // End the program the way a user's session would (SIGTERM quits its loop),
  // then make sure nothing of its group is left before the next run.
  kill(pid, SIGTERM);
  if (!reap(pid, 5000)) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  kill(-pid, SIGKILL);  // leftover helpers of this group only
  usleep(200'000);

  std::optional<Marks> out = marks;
  if (!complete()) {
    problem = program.name + ": no";
    for (const auto& m : program.marks) {
      if (!marks.contains(m)) problem += " " + m;
    }
    problem += " within 30 s";
    std::FILE* f = std::fopen(log.c_str(), "r");
    if (f != nullptr) {
      char line[300];
      for (int i = 0; i < 5 && std::fgets(line, sizeof line, f); ++i)
        problem += std::string("\n    ") + line;
      std::fclose(f);
    }
    out = std::nullopt;
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* key : {"--app", "--bare", "--page", "--probe"}) {
    if (!args.contains(key)) {
      std::fprintf(
          stderr,
          "usage: %s --app <binary> --bare <binary> --page <html> --probe <so> [--reps N] "
          "[--data <doors.json>]\n",
          argv[0]);
      return 2;
    }
  }
  const int reps = args.contains("--reps") ? std::atoi(args["--reps"].c_str()) : 7;
  const std::string probe = fs::absolute(args["--probe"]).string();
  const std::vector<std::string> common = {"load-start", "committed", "loaded", "frame"};
  std::vector<std::string> bareMarks = common;
  bareMarks.push_back("message");
  const Program app{"app", {fs::absolute(args["--app"]).string()}, common, {}};
  const Program bare{"bare", {fs::absolute(args["--bare"]).string(), args["--page"]}, bareMarks, {}};
  std::vector<const Program*> programs = {&app, &bare};
  const Program big{"big", app.argv, common,
                    args.contains("--data") ? fs::absolute(args["--data"]).string() : ""};
  if (!big.data.empty()) programs.push_back(&big);

  std::printf(
      "Cold start: %d runs of each, taken in turns after one warm-up of each, fresh HOME per run\n",
      reps);
  std::map<std::string, std::map<std::string, std::vector<double>>> seen;  // program -> mark -> ms
  int failures = 0;
  for (int round = 0; round <= reps; ++round) {
    // Alternate which program goes first, so none always follows another.
    std::vector<const Program*> order = programs;
    std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
    for (const Program* program : order) {
      std::string problem;
      const auto marks = run_once(*program, probe, problem);
      if (!marks) {
        std::printf("  run %d: %s\n", round, problem.c_str());
        ++failures;
        continue;
      }
      if (round == 0) continue;  // warm-up: fills the system's file cache for both
      for (const auto& [mark, ms] : *marks) seen[program->name][mark].push_back(ms);
    }
  }

  const struct {
    const char* mark;
    const char* label;
  } rows[] = {{"load-start", "reached load_uri (process and window set up)"},
              {"committed", "main document committed"},
              {"loaded", "document loaded (scripts run, load event)"},
              {"frame", "drawn (two animation frames after load)"},
              {"message", "first script message"}};
  const bool withBig = !big.data.empty();
  std::printf("  %-46s %10s %10s %8s", "median ms after spawn", "app", "bare", "ratio");
  if (withBig) std::printf(" %10s %8s", "app, big", "ratio");
  std::printf("\n");
  const auto cell = [&](const char* program, const char* mark, double bare_ms) {
    if (seen[program][mark].empty()) {
      std::printf(" %10s %8s", "-", "");
      return;
    }
    const double ms = median(seen[program][mark]);
    std::printf(" %10.1f %7.2fx", ms, bare_ms > 0 ? ms / bare_ms : 0.0);
  };
  for (const auto& row : rows) {
    const double b = median(seen["bare"][row.mark]);
    std::printf("  %-46s", row.label);
    if (seen["app"][row.mark].empty()) {
      std::printf(" %10s %10.1f %8s", "-", b, "");
    } else {
      std::printf(" %10.1f %10.1f %7.2fx", median(seen["app"][row.mark]), b,
                  b > 0 ? median(seen["app"][row.mark]) / b : 0.0);
    }
    if (withBig) cell("big", row.mark, b);
    std::printf("\n");
  }
  const double b = median(seen["bare"]["frame"]);
  std::printf("  drawn: app %.2fx the bare window (goal at most 1.20x)\n",
              b > 0 ? median(seen["app"]["frame"]) / b : 0.0);
  if (withBig) {
    std::printf("  drawn with %s: app %.2fx the bare window (goal at most 1.20x)\n",
                fs::path(big.data).filename().c_str(), b > 0 ? median(seen["big"]["frame"]) / b : 0.0);
  }
  return failures == 0 ? 0 : 1;
}
