// Runner throughput: the flood child run through vexa::runner::Procs into a
// counting sink, beside the same child writing to /dev/null, beside the
// runner feeding the page relay (JSON batches on a main loop, no window), and
// beside the runner keeping the run's log on disk, without and with a budget
// of 2 MB that the log passes about three times over (the writer dropping the
// run's oldest segments as it goes). Prints medians and ratios; asserts
// nothing about speed.
//
//   bench_runner_throughput <flood binary> [lines] [repetitions]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "app/event_relay.hpp"
#include "runner/procs.hpp"
#include "runner/run_log.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vexa::runner::EventSink;
using vexa::runner::ExitEvent;
using vexa::runner::LogEvent;

constexpr auto kTimeout = std::chrono::seconds(60);

// "line N" -> N, or 0 when the text is anything else.
long line_number(std::string_view line) {
  if (!line.starts_with("line ")) return 0;
  long n = 0;
  const auto [end, ec] = std::from_chars(line.data() + 5, line.data() + line.size(), n);
  return ec == std::errc() && end == line.data() + line.size() ? n : 0;
}

// Counts stdout lines and checks that line k is "line k".
class CountingSink : public EventSink {
 public:
  void log(LogEvent event) override {
    std::lock_guard lock(mutex_);
    if (std::string_view(event.stream) != "stdout") {
      ++stderrLines;
      return;
    }
    ++lines;
    if (firstBad == 0 && line_number(event.line) != static_cast<long>(lines)) firstBad = lines;
  }
  void exit(ExitEvent event) override {
    {
      std::lock_guard lock(mutex_);
      exited = true;
      code = event.code;
      exitedAt = Clock::now();
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [this] { return exited; });
  }

  size_t lines = 0;
  size_t stderrLines = 0;
  size_t firstBad = 0;  // 1-based index of the first line out of order, 0 when none
  bool exited = false;
  std::optional<int> code;
  Clock::time_point exitedAt;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A stand-in for the window's main loop: tasks posted from any thread run on
// the thread that calls run().
class MainLoop {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
  }
  // Runs tasks until `done()` holds after one; false on time-out.
  bool run(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kTimeout;
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      if (done()) return true;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Outcome {
  double seconds = 0;
  std::string problem;  // empty when every line arrived in order
};

// The child alone: the same login shell and script, stdout to /dev/null.
Outcome child_alone(const std::string& shell, const std::string& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(shell.c_str()), const_cast<char*>("-lc"),
                             const_cast<char*>(script.c_str()), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {0, "could not start the child"};
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {seconds(end - start), "child failed"};
  return {seconds(end - start), {}};
}

// With `logs`, the run's log is kept there too, under `budget` bytes for all logs.
Outcome through_runner(const std::string& script, size_t count, int round,
                       vexa::runner::RunLogs* logs = nullptr, std::uint64_t budget = 0) {
  auto sink = std::make_shared<CountingSink>();
  vexa::runner::Procs procs(sink);
  const std::string runId = "flood-" + std::to_string(round);
  std::shared_ptr<vexa::runner::RunLog> log;
  if (logs) {
    if (const auto pruned = logs->prune(budget); !pruned) return {0, pruned.error()};
    auto opened = logs->open(runId);
    if (!opened) return {0, opened.error()};
    log = *opened;
  }
  const auto start = Clock::now();
  const auto status = procs.run_process(runId, script, std::nullopt, std::nullopt, log);
  log.reset();
  if (!status) return {0, status.error()};
  if (!sink->wait()) {
    procs.kill_all();
    return {0, "no exit event within 60 s"};
  }
  Outcome out{seconds(sink->exitedAt - start), {}};
  if (logs) {
    if (const auto lost = logs->finish(runId)) out.problem = *lost;
    (void)logs->remove({runId});
  }
  if (!out.problem.empty()) return out;
  if (sink->lines != count) {
    out.problem = std::to_string(sink->lines) + " of " + std::to_string(count) + " lines arrived";
  } else if (sink->firstBad != 0) {
    out.problem = "line " + std::to_string(sink->firstBad) + " out of order";
  } else if (sink->code != 0) {
    out.problem = "child exit code not 0";
  }
  return out;
}

// The page relay with this loop standing in for the window's: batches go to
// `take`; where the relay waits for the page to take each batch, the page
// "takes" it on the loop's next turn. Builds against either form of Deliver.
template <typename Relay = vexa::app::EventRelay>
std::shared_ptr<Relay> make_relay(MainLoop& loop, std::function<void(const std::string&)> take) {
  auto post = [&loop](std::function<void()> task) { loop.post(std::move(task)); };
  if constexpr (std::is_invocable_v<typename Relay::Deliver, const std::string&,
                                    std::function<void()>>) {
    return std::make_shared<Relay>(
        post, [&loop, take](const std::string& batch, std::function<void()> done) {
          take(batch);
          loop.post(std::move(done));
        });
  } else {
    return std::make_shared<Relay>(post, [take](const std::string& batch) { take(batch); });
  }
}

// Through the runner into the page relay: every event serialised to JSON and
// delivered in batches on a main loop, as the window gets them. The batches
// are checked after the clock stops.
Outcome through_relay(const std::string& script, size_t count, int round, size_t& batchCount) {
  MainLoop loop;
  std::vector<std::string> batches;
  bool sawExit = false;
  auto relay = make_relay(loop, [&](const std::string& batch) {
    batches.push_back(batch);
    const size_t tail = batch.size() > 256 ? batch.size() - 256 : 0;
    sawExit = sawExit || batch.find("\"door://exit\"", tail) != std::string::npos;
  });
  vexa::runner::Procs procs(relay);
  const auto start = Clock::now();
  const auto status =
      procs.run_process("flood-" + std::to_string(round), script, std::nullopt, std::nullopt);
  if (!status) return {0, status.error()};
  const bool finished = loop.run([&] { return sawExit; });
  const auto end = Clock::now();
  relay->close();
  if (!finished) {
    procs.kill_all();
    return {0, "no exit event within 60 s"};
  }
  Outcome out{seconds(end - start), {}};
  batchCount = batches.size();
  // The batch layout is the relay's own business: read every string of every
  // batch in order and take those of the form "line N" as the lines.
  size_t lines = 0;
  const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
    if (value.is_structured()) {
      for (const auto& item : value) walk(item);
      return;
    }
    if (!value.is_string()) return;
    const long n = line_number(value.get_ref<const std::string&>());
    if (n == 0) return;
    ++lines;
    if (out.problem.empty() && n != static_cast<long>(lines)) {
      out.problem = "line " + std::to_string(lines) + " out of order";
    }
  };
  for (const auto& batch : batches) walk(nlohmann::json::parse(batch));
  if (out.problem.empty() && lines != count) {
    out.problem = std::to_string(lines) + " of " + std::to_string(count) + " lines arrived";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <flood binary> [lines] [repetitions]\n", argv[0]);
    return 2;
  }
  const std::string flood = argv[1];
  const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 7;
  const std::string script = "exec '" + flood + "' " + std::to_string(count);
  const std::string shell = vexa::runner::login_shell();

  std::printf(
      "Runner throughput (no window): %zu lines, %d repetitions (after one warm-up), login shell "
      "%s\n",
      count, reps, shell.c_str());
  char folder[] = "/tmp/vexa-bench-logs-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  vexa::runner::RunLogs logs{std::string(folder)};
  constexpr std::uint64_t kNoBudget = 1ull << 40;
  constexpr std::uint64_t kBudget = 2 * 1024 * 1024;
  std::vector<double> shellOnly, alone, runner, relay, kept, budgeted;
  size_t batches = 0;
  bool faithful = true;
  for (int round = 0; round <= reps; ++round) {
    // Interleaved, so that all of them see the same machine state.
    const Outcome s = child_alone(shell, "true");
    const Outcome a = child_alone(shell, script);
    const Outcome r = through_runner(script, count, round);
    size_t b = 0;
    const Outcome j = through_relay(script, count, round, b);
    const Outcome k = through_runner(script, count, round, &logs, kNoBudget);
    const Outcome g = through_runner(script, count, round, &logs, kBudget);
    for (const auto* o : {&s, &a, &r, &j, &k, &g}) {
      if (!o->problem.empty()) {
        std::printf("  round %d: %s\n", round, o->problem.c_str());
        faithful = false;
      }
    }
    if (round == 0) continue;  // warm-up
    shellOnly.push_back(s.seconds);
    alone.push_back(a.seconds);
    runner.push_back(r.seconds);
    relay.push_back(j.seconds);
    kept.push_back(k.seconds);
    budgeted.push_back(g.seconds);
    batches = b;
  }
  std::filesystem::remove_all(folder);
  const double ts = median(shellOnly), ta = median(alone), tr = median(runner), tj = median(relay);
  std::printf("  %-44s %9.1f ms\n", "login shell alone (script: true)", ts * 1e3);
  std::printf("  %-44s %9.1f ms  %12.0f lines/s\n", "child alone, stdout to /dev/null", ta * 1e3,
              count / ta);
  std::printf("  %-44s %9.1f ms  %12.0f lines/s   %.2fx the child's time\n",
              "through Procs into a counting sink", tr * 1e3, count / tr, tr / ta);
  std::printf("  %-44s %9.1f ms  %12.0f lines/s   %.2fx the child's time (%zu batches)\n",
              "through Procs and the page relay (no window)", tj * 1e3, count / tj, tj / ta,
              batches);
  const double tk = median(kept), tg = median(budgeted);
  std::printf("  %-44s %9.1f ms  %12.0f lines/s   %.2fx the runner's rate\n",
              "through Procs, keeping the run's log", tk * 1e3, count / tk, tr / tk);
  std::printf("  %-44s %9.1f ms  %12.0f lines/s   %.2fx the rate without the budget\n",
              "... under a 2 MB budget that it passes", tg * 1e3, count / tg, tk / tg);
  std::printf("  cost per line over the child alone: runner %.2f us, runner and relay %.2f us\n",
              (tr - ta) / count * 1e6, (tj - ta) / count * 1e6);
  std::printf("  every line arrived, in order: %s\n", faithful ? "yes" : "NO");
  return faithful ? 0 : 1;
}
