// Runaway output: the host's peak memory while a child floods its output
// (10 s of `yes`) and while it prints one 200 MB line, through the process
// runner and the page relay, with a stand-in page that takes each batch at a
// steady pace (about the rate WebKitGTK takes them in the window). Prints
// numbers; asserts nothing about speed.
//
//   bench_runaway_output [seconds of yes] [megabytes of the long line]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/event_relay.hpp"
#include "runner/procs.hpp"
#include "task_loop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bench stops a flood whose host memory passes this.
constexpr long kCeilingKb = 3L * 1024 * 1024;
// The stand-in page takes batches at this many bytes of JSON per second.
constexpr double kPageBytesPerSecond = 40e6;

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// The page, on its own main loop: the `done` for a
// batch follows after the time the page would take to handle it.
class StandInPage {
 public:
  void post(std::function<void()> task) { loop_.post(std::move(task)); }

  void deliver(const std::string& batch, std::function<void()> done) {
    bytes += batch.size();
    std::this_thread::sleep_for(std::chrono::duration<double>(batch.size() / kPageBytesPerSecond));
    post(std::move(done));
  }

  std::atomic<size_t> bytes{0};

 private:
  vexa::bench::TaskLoop loop_;
};

// Counts what reaches the relay and notes the exit.
class Counting : public vexa::runner::EventSink {
 public:
  explicit Counting(vexa::app::EventRelay& relay) : relay_(relay) {}
  void log(vexa::runner::LogEvent event) override {
    ++lines;
    lineBytes += event.line.size();
    relay_.log(std::move(event));
  }
  void exit(vexa::runner::ExitEvent event) override {
    relay_.exit(std::move(event));
    exited = true;
  }
  std::atomic<size_t> lines{0};
  std::atomic<size_t> lineBytes{0};
  std::atomic<bool> exited{false};

 private:
  vexa::app::EventRelay& relay_;
};

void measure(const char* label, const std::string& script, std::chrono::seconds stopAfter) {
  StandInPage page;
  vexa::app::EventRelay relay([&page](std::function<void()> task) { page.post(std::move(task)); },
                              [&page](const std::string& batch, std::function<void()> done) {
                                page.deliver(batch, std::move(done));
                              });
  auto sink = std::make_shared<Counting>(relay);
  vexa::runner::Procs procs(sink);
  const long before = rss_kb();
  long peak = before;
  bool ceiling = false;
  const auto start = Clock::now();
  if (const auto status = procs.run_process("flood", script, std::nullopt, std::nullopt); !status) {
    std::printf("%s: could not start: %s\n", label, status.error().c_str());
    return;
  }
  bool stopped = false;
  while (!sink->exited) {
    peak = std::max(peak, rss_kb());
    if (!ceiling && peak - before > kCeilingKb) ceiling = true;
    if (!stopped && (ceiling || Clock::now() - start > stopAfter)) {
      procs.kill_process("flood");
      stopped = true;
    }
    std::this_thread::sleep_for(10ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  relay.close();
  std::printf(
      "%-24s peak host memory +%7.1f MB over %5.1f MB at start%s | %9zu lines, %7.1f MB of "
      "text in %5.1f s (%.1f MB/s), page took %.1f MB of JSON\n",
      label, (peak - before) / 1024.0, before / 1024.0, ceiling ? " (stopped at the ceiling)" : "",
      sink->lines.load(), sink->lineBytes / 1e6, seconds, sink->lineBytes / 1e6 / seconds,
      page.bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int megabytes = argc > 2 ? std::atoi(argv[2]) : 200;
  ::setenv("SHELL", "/bin/sh", 1);
  std::printf("Runaway output (stand-in page taking %.0f MB/s of JSON)\n",
              kPageBytesPerSecond / 1e6);
  measure(("yes, " + std::to_string(seconds) + " s").c_str(), "exec yes",
          std::chrono::seconds(seconds));
  measure(("one " + std::to_string(megabytes) + " MB line").c_str(),
          "head -c " + std::to_string(megabytes * 1000000L) + " /dev/zero | tr '\\0' x",
          std::chrono::seconds(600));
  return 0;
}
