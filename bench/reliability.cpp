// Reliability figures, printed (nothing here is asserted):
//  - saves killed at random moments: a child process saves a large document
//    over and over with the host's own write function and is killed with
//    SIGKILL at random moments, about 1,000 saves in all; after every kill the
//    file must parse and equal one of the written documents, and temporary
//    files a kill left behind must be gone after the next save;
//  - 50 runs of 10,000 lines at once through the runner and the page relay:
//    every line once and in order, every exit once.
//
//   bench_reliability [saves] [runs] [lines]
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/event_relay.hpp"
#include "runner/files.hpp"
#include "runner/procs.hpp"
#include "task_loop.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Document n: about 1 MB of doors, different for every n.
std::string document(long n) {
  nlohmann::ordered_json doors = nlohmann::ordered_json::array();
  for (int i = 0; i < 5000; ++i) {
    doors.push_back({{"id", "door-" + std::to_string(i)},
                     {"title", "Door " + std::to_string(i) + " of save " + std::to_string(n)},
                     {"kind", "script"},
                     {"lastRunAt", n * 1000 + i}});
  }
  nlohmann::ordered_json doc = {{"version", 1}, {"save", n}, {"doors", doors}};
  return doc.dump(2) + "\n";
}

std::set<std::string> temporaries(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("doors.json.tmp")) out.insert(name);
  }
  return out;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Saves documents first, first+1, ... and reports each finished save on `ack`.
[[noreturn]] void saver(const std::string& path, long first, int ack) {
  for (long n = first;; ++n) {
    if (!vexa::runner::write_text_file(path, document(n))) _exit(2);
    if (::write(ack, &n, sizeof n) != sizeof n) _exit(3);
  }
}

void killed_saves(int saves) {
  const fs::path folder =
      fs::temp_directory_path() / ("vexa-bench-saves-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "doors.json").string();
  std::mt19937 random(12345);
  long next = 1;
  int kills = 0;
  int unparsable = 0;
  int mismatched = 0;
  int leftAtKill = 0;
  int leftAfterNextSave = 0;
  std::set<std::string> leftovers;
  while (next <= saves) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      saver(path, next, fds[1]);
    }
    ::close(fds[1]);
    // Let it finish a few saves, then kill it somewhere in the middle of one.
    const int finish = static_cast<int>(random() % 4);
    const auto delay = std::chrono::microseconds(random() % 20000);
    long last = next - 1;
    bool checkedLeftovers = false;
    for (int done = 0; done <= finish;) {
      long n = 0;
      if (::read(fds[0], &n, sizeof n) != sizeof n) break;
      last = n;
      ++done;
      if (!checkedLeftovers) {
        checkedLeftovers = true;
        for (const auto& name : leftovers) leftAfterNextSave += fs::exists(folder / name) ? 1 : 0;
      }
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A save may have finished between the last report and the kill.
    for (long n = 0; ::read(fds[0], &n, sizeof n) == sizeof n;) last = n;
    ::close(fds[0]);
    ++kills;

    const std::string text = slurp(path);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
      ++unparsable;
    } else {
      const long n = doc.value("save", -1L);
      if ((n != last && n != last + 1) || text != document(n)) ++mismatched;
    }
    leftovers = temporaries(folder);
    leftAtKill += leftovers.empty() ? 0 : 1;
    next = last + 2;  // documents are never written twice
  }
  const bool finalSave = static_cast<bool>(vexa::runner::write_text_file(path, document(next)));
  const size_t leftAtEnd = temporaries(folder).size();
  std::printf(
      "Saves killed at random: %ld saves of a %.1f MB document, %d kills; after a kill the file "
      "did not parse %d times and was not one written document %d times; %d kills left a "
      "temporary file, %d of them still there after the next save; final save %s, %zu temporary "
      "files left\n",
      next - 1, document(1).size() / 1e6, kills, unparsable, mismatched, leftAtKill,
      leftAfterNextSave, finalSave ? "ok" : "failed", leftAtEnd);
  fs::remove_all(folder);
}

void many_runs(int runs, int lines) {
  // A main loop that takes each batch at once.
  vexa::bench::TaskLoop loop;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, long> nextLine;  // procId -> the line it should print next
  std::map<std::string, int> exits;
  long good = 0;
  long bad = 0;
  int lateLines = 0;
  auto relay = std::make_shared<vexa::app::EventRelay>(
      [&loop](std::function<void()> task) { loop.post(std::move(task)); },
      [&](const std::string& batch, std::function<void()> done) {
        const auto flat = nlohmann::json::parse(batch);
        {
          std::lock_guard lock(mutex);
          for (size_t i = 0; i < flat.size();) {
            const std::string procId = flat[i + 1];
            if (flat[i] == "door://log") {
              if (exits[procId] > 0) ++lateLines;
              long& expected = nextLine[procId];
              if (flat[i + 3] == std::to_string(++expected)) {
                ++good;
              } else {
                ++bad;
              }
              i += 4;
            } else {
              ++exits[procId];
              i += 3;
            }
          }
        }
        changed.notify_all();
        done();
      });
  vexa::runner::Procs procs(relay);
  const auto start = Clock::now();
  for (int r = 0; r < runs; ++r) {
    procs.run_process("run-" + std::to_string(r), "seq 1 " + std::to_string(lines), std::nullopt,
                      std::nullopt);
  }
  std::unique_lock lock(mutex);
  const bool finished = changed.wait_for(lock, std::chrono::seconds(120), [&] {
    int total = 0;
    for (const auto& [id, n] : exits) total += n;
    return total >= runs;
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int once = 0;
  for (const auto& [id, n] : exits) once += n == 1 ? 1 : 0;
  std::printf(
      "%d runs of %d lines at once: %ld of %ld lines once and in order (%ld out of place, %d after "
      "their exit), %d of %d exits once, in %.2f s%s\n",
      runs, lines, good, static_cast<long>(runs) * lines, bad, lateLines, once, runs, seconds,
      finished ? "" : " (gave up waiting)");
  lock.unlock();
  relay->close();
}

}  // namespace

int main(int argc, char** argv) {
  const int saves = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const int lines = argc > 3 ? std::atoi(argv[3]) : 10000;
  ::setenv("SHELL", "/bin/sh", 1);
  ::signal(SIGPIPE, SIG_IGN);
  many_runs(runs, lines);
  killed_saves(saves);
  return 0;
}
