/*
 * Implements the command table behind `Commands::dispatch`. Each handler decodes its arguments
 * through `Args` and answers through `done` in one of three ways. Some answer before returning.
 * Some answer from a worker through `answer_from_worker`. Run-log writes use `answer_in_turn` on
 * the serial `logWork_`. Reads and searches of a log first wait behind the writes already queued
 * there (`after_log_writes`). Bad arguments throw `ArgError`, which `dispatch` turns into an error
 * answer, so a handler never has to answer for them itself.
 */
#include "app/commands.hpp"

#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "app/args.hpp"
#include "app/worker.hpp"
#include "runner/files.hpp"
#include "runner/git_state.hpp"
#include "runner/group_stats.hpp"
#include "runner/log_lines.hpp"
#include "runner/port_holder.hpp"
#include "runner/port_waiter.hpp"
#include "runner/text.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

// Success becomes JSON null, so every command without a value answers null.
Result<json> unit(const Status& status) {
  if (!status) return Error{status.error()};
  return json(nullptr);
}

// Paths may hold bytes that are not UTF-8; they reach the page with those bytes replaced rather
// than as an error.
Result<json> path(const Result<std::string>& result) {
  if (!result) return Error{result.error()};
  return json(text::utf8_lossy(*result));
}

// Valid UTF-8 for the page, whatever the file holds.
std::string page_text(std::string text) {
  // Valid text is moved through as it is; only text with invalid bytes pays for the lossy copy.
  return text::is_utf8(text) ? std::move(text) : text::utf8_lossy(text);
}

// A window of a run's log for the page: the number of records kept and each
// record of the window as [ms, source, text], counted from the first record
// kept, and how many records before it were dropped (when some were); null
// when the run has no file (never kept, or removed since).
Result<json> read_log_window(runner::RunLogReader& reader, const std::string& file,
                             std::uint64_t from, std::uint64_t count) {
  // Asks for at most `count` records starting at record `from` of those kept.
  auto window = reader.read(file, from, count);
  // A log file that is missing answers null rather than an error, so the page can tell "no log"
  // from a failed read.
  if (!window)
    return runner::log_missing(file) ? Result<json>(json(nullptr))
                                     : Result<json>(Error{window.error()});
  json lines = json::array();
  for (auto& record : window->records) {
    // Each record becomes a three-element array, e.g. [1200, "out", "listening"], with source and
    // text made valid UTF-8.
    lines.push_back(json::array(
        {record.ms, page_text(std::move(record.source)), page_text(std::move(record.text))}));
  }
  json answer{{"total", window->total}, {"lines", std::move(lines)}};
  // "dropped" is present only when earlier records were discarded, so its absence means the window
  // starts at the run's first line.
  if (window->dropped > 0) answer["dropped"] = window->dropped;
  return answer;
}

// Records one read_run_log answers at most: many screens' worth.
constexpr std::uint64_t kMaxReadCount = 10'000;

// Calls `then` on the main loop once the log worker has done what it was
// given before: a read or search of a run's log sees every line written
// before it was asked for. `then` is made, called and freed on the main loop.
void after_log_writes(SerialWorker& logWork, const PostTask& post, std::function<void()> then) {
  // The callback travels as a raw pointer so the worker thread only copies a pointer. The
  // `std::function` itself is never copied or destroyed off the main loop; the `unique_ptr` frees
  // it right after it runs there.
  auto* task = new std::function<void()>(std::move(then));
  // Because `logWork_` runs tasks in order, this task runs only after every write queued before
  // it.
  logWork.run([post, task] {
    post([task] { std::unique_ptr<std::function<void()>>(task)->operator()(); });
  });
}

// A TCP port from 1 to 65535.
uint16_t port_arg(const Args& a) {
  // The bound already caps the value at 65535, so zero is the one value left to refuse.
  const auto port = a.integer("port", 65535);
  if (port == 0) a.fail("port", "an integer from 1 to 65535");
  return static_cast<uint16_t>(port);
}

}  // namespace

// `appData_` is initialised (copied) before `logs_` takes the moved value, because it is declared
// first. `post_` is likewise set before `searches_` receives it.
Commands::Commands(runner::Procs& procs, runner::AppDataDir appData, Post post,
                   runner::RunLogs::OnLost onLogLost)
    : procs_(procs),
      appData_(appData),
      logs_(std::move(appData), std::move(onLogLost)),
      reader_(std::make_shared<runner::RunLogReader>()),
      post_(std::move(post)),
      searches_(std::make_unique<LogSearches>(post_)) {}

bool Commands::dispatch(std::string_view name, const json& json_args, const Done& done) {
  using Handler = void (*)(Commands&, const Args&, const Done&);
  // Built once on the first call. The lambdas capture nothing, so they convert to plain function
  // pointers, and the `Commands&` argument lets one table serve any instance.
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {"run_process",
       [](Commands& c, const Args& a, const Done& done) {
         auto procId = a.string("procId");
         auto script = a.string("script");
         auto cwd = a.optional_string("cwd");
         auto env = a.optional_map("env");
         auto runId = a.optional_string("runId");
         // The log's file is opened off the main loop: a failure to open it
         // is told at once (door://log-lost) and by end_run_log, while the
         // run goes on and its lines reach the page as always.
         std::shared_ptr<runner::RunLog> log;
         if (runId) {
           // The log is registered at once, so a bad run id is refused before the process starts.
           auto opened = c.logs_.open(*runId);
           if (!opened) return done(Error{opened.error()});
           log = *opened;
           // Opening the file is queued on `logWork_`, so it happens before any append for this
           // run queued later on the same worker.
           c.logWork_.run([log] { log->open(); });
         }
         // The process is started with the log whether or not the file has opened yet.
         done(unit(c.procs_.run_process(procId, script, cwd, env, std::move(log))));
       }},
      {"kill_process",
       [](Commands& c, const Args& a, const Done& done) {
         c.procs_.kill_process(a.string("procId"));
         done(json(nullptr));
       }},
      {"wait_for_port",
       [](Commands& c, const Args& a, const Done& done) {
         const auto port = static_cast<uint16_t>(a.integer("port", 65535));
         const auto timeoutMs = a.integer("timeoutMs", UINT64_MAX);
         answer_from_worker(c.post_, done, [port, timeoutMs] {
           return Result<json>(json(runner::wait_for_port(port, timeoutMs)));
         });
       }},
      {"append_run_log",
       [](Commands& c, const Args& a, const Done& done) {
         auto runId = a.string("runId");
         auto kind = a.string("kind");
         // Only these five kinds are accepted; any other kind is refused before anything is
         // queued.
         if (kind != "cmd" && kind != "out" && kind != "err" && kind != "ok" && kind != "info")
           a.fail("kind", "one of cmd, out, err, ok, info");
         // The run id is checked on the main loop, so a bad id is refused at once instead of after
         // the queued writes.
         if (const auto file = c.logs_.path(runId); !file) return done(Error{file.error()});
         answer_in_turn(
             c.logWork_, c.post_, done,
             [&c, runId = std::move(runId), kind = std::move(kind), text = a.string("text")] {
               return unit(c.logs_.append(runId, kind, text));
             });
       }},
      {"end_run_log",
       [](Commands& c, const Args& a, const Done& done) {
         answer_in_turn(c.logWork_, c.post_, done, [&c, runId = a.string("runId")] {
           // `finish` yields failure text when the log had one; otherwise the answer is null.
           const auto failure = c.logs_.finish(runId);
           return Result<json>(failure ? json(*failure) : json(nullptr));
         });
       }},
      {"prune_run_logs",
       [](Commands& c, const Args& a, const Done& done) {
         answer_in_turn(
             c.logWork_, c.post_, done, [&c, budget = a.integer("budgetBytes", UINT64_MAX)] {
               const auto removed = c.logs_.prune(budget);
               return removed ? Result<json>(json(*removed)) : Result<json>(Error{removed.error()});
             });
       }},
      {"remove_run_logs",
       [](Commands& c, const Args& a, const Done& done) {
         // Every id is checked before the removal is queued, so one bad id refuses the whole list
         // and nothing is removed.
         const json& ids = a.value("runIds");
         if (!ids.is_array()) a.fail("runIds", "a list of run ids");
         std::vector<std::string> runIds;
         for (const auto& id : ids) {
           if (!id.is_string()) a.fail("runIds", "a list of run ids");
           runIds.push_back(id.get<std::string>());
           if (const auto file = c.logs_.path(runIds.back()); !file)
             return done(Error{file.error()});
         }
         answer_in_turn(c.logWork_, c.post_, done,
                        [&c, runIds = std::move(runIds)] { return unit(c.logs_.remove(runIds)); });
       }},
      // The run's newest segment, whose folder "Open log file" shows.
      {"run_log_path",
       [](Commands& c, const Args& a, const Done& done) {
         const auto log = c.logs_.path(a.string("runId"));
         if (!log) return done(Error{log.error()});
         answer_in_turn(c.logWork_, c.post_, done, [log = *log] {
           // If the run's folder cannot be listed, the answer is the path its first segment would
           // have.
           const auto segments = runner::log_segments(log);
           return path(segments ? segments->back().path : log + "/" + runner::segment_name(0));
         });
       }},
      {"read_run_log",
       [](Commands& c, const Args& a, const Done& done) {
         const auto file = c.logs_.path(a.string("runId"));
         if (!file) return done(Error{file.error()});
         // `from` may be up to `UINT32_MAX`, but `count` is capped at `kMaxReadCount`. A request
         // for 20000 records is refused with an argument error, not trimmed.
         const auto from = a.integer("from", UINT32_MAX);
         const auto count = a.integer("count", kMaxReadCount);
         // There are two hops. The first waits on `logWork_` until earlier writes are done; the
         // read itself then runs on another worker, so it does not hold the log worker's queue.
         after_log_writes(c.logWork_, c.post_, [&c, done, file = *file, from, count] {
           // The reader is shared by pointer, so it stays alive while a worker is still using it.
           answer_from_worker(c.post_, done, [reader = c.reader_, file, from, count] {
             return read_log_window(*reader, file, from, count);
           });
         });
       }},
      {"search_run_log",
       [](Commands& c, const Args& a, const Done& done) {
         const auto file = c.logs_.path(a.string("runId"));
         if (!file) return done(Error{file.error()});
         // The query is decoded on the main loop before the wait. The lambda is `mutable` so that
         // `file` and `query` can be moved into `search`.
         after_log_writes(c.logWork_, c.post_,
                          [&c, done, file = *file,
                           query = runner::LogQuery{a.string("query"), a.boolean("regex"),
                                                    a.boolean("caseSensitive")}]() mutable {
                            c.searches_->search(std::move(file), std::move(query), done);
                          });
       }},
      {"process_stats",
       [](Commands& c, const Args&, const Done& done) {
         // The list of processes is taken on the main loop and copied into the task, so the worker
         // never touches `procs_`.
         answer_from_worker(c.post_, done, [listed = c.procs_.listed()]() -> Result<json> {
           std::vector<pid_t> groups;
           for (const auto& [procId, pgid] : listed) groups.push_back(pgid);
           // One call gathers the stats for every process group at once.
           const auto stats = runner::read_group_stats(groups);
           json out = json::object();
           for (const auto& [procId, pgid] : listed) {
             const auto it = stats.find(pgid);
             // A process whose group has no stats is left out of the answer instead of being given
             // empty values.
             if (it == stats.end()) continue;
             out[procId] = {{"ports", it->second.ports},
                            {"cpuMs", it->second.cpuMs},
                            {"rssBytes", it->second.rssBytes}};
           }
           return out;
         });
       }},
      {"port_owner",
       [](Commands& c, const Args& a, const Done& done) {
         const auto port = port_arg(a);
         answer_from_worker(c.post_, done, [port, listed = c.procs_.listed()]() -> Result<json> {
           const auto owner = runner::port_owner(port);
           // A port with no holder answers null.
           if (!owner) return json(nullptr);
           json procId = nullptr;
           for (const auto& [id, pgid] : listed) {
             // This is null when the holder's group is none of the listed processes; otherwise it
             // is the id of the last listed entry with that group.
             if (owner->pgid == pgid) procId = id;
           }
           return json{
               {"sameUser", owner->uid == ::getuid()},
               {"pid", owner->pid ? json(*owner->pid) : json(nullptr)},
               {"name", owner->pid ? json(text::utf8_lossy(owner->name)) : json(nullptr)},
               {"startedAtMs", owner->startedAtMs ? json(*owner->startedAtMs) : json(nullptr)},
               {"procId", procId}};
         });
       }},
      {"stop_port_owner",
       [](Commands& c, const Args& a, const Done& done) {
         const auto port = port_arg(a);
         const auto pid = static_cast<pid_t>(a.integer("pid", INT32_MAX));
         const auto started = a.optional_integer("startedAtMs", INT64_MAX);
         // The start time is optional, so the stop call receives `nullopt` when the page sent
         // none.
         const auto startedAtMs =
             started ? std::optional<int64_t>(static_cast<int64_t>(*started)) : std::nullopt;
         answer_from_worker(c.post_, done, [port, pid, startedAtMs] {
           return unit(runner::stop_port_owner(port, pid, startedAtMs));
         });
       }},
      {"read_text_file",
       [](Commands& c, const Args& a, const Done& done) {
         auto target = a.string("path");
         auto maxBytes = a.optional_integer("maxBytes", UINT64_MAX);
         // On a worker: a file on a hung mount must not hold the window.
         answer_from_worker(c.post_, done, [target, maxBytes]() -> Result<json> {
           const auto text = runner::read_text_file(target, maxBytes);
           if (!text) return Error{text.error()};
           // A successful read that yields no text answers null instead of an error.
           return text->has_value() ? json(**text) : json(nullptr);
         });
       }},
      {"list_folder",
       [](Commands& c, const Args& a, const Done& done) {
         answer_from_worker(c.post_, done, [target = a.string("path")]() -> Result<json> {
           const auto names = runner::list_folder(target);
           if (!names) return Error{names.error()};
           // A successful listing that yields no names answers null, while an empty folder answers
           // [].
           if (!names->has_value()) return json(nullptr);
           json list = json::array();
           for (const auto& name : **names) list.push_back(text::utf8_lossy(name));
           return list;
         });
       }},
      // A project folder's branch and changed files; null outside a git work tree.
      {"git_state",
       [](Commands& c, const Args& a, const Done& done) {
         answer_from_worker(c.post_, done, [folder = a.string("path")]() -> Result<json> {
           const auto state = runner::git_state(folder);
           // Any failure to read git state, including "not a work tree", answers null, never an
           // error.
           if (!state) return json(nullptr);
           return json{{"branch", text::utf8_lossy(state->head.name)},
                       {"detached", state->head.detached},
                       {"changed", state->changed ? json(*state->changed) : json(nullptr)}};
         });
       }},
      {"write_text_file",
       [](Commands& c, const Args& a, const Done& done) {
         auto target = a.string("path");
         auto contents = a.string("contents");
         // Writing runs on the main loop and answers before `dispatch` returns.
         done(unit(runner::write_text_file(target, contents)));
       }},
      {"scripts_dir",
       [](Commands& c, const Args& a, const Done& done) {
         done(path(runner::scripts_dir(c.appData_, a.string("projectId"))));
       }},
      {"app_data_dir", [](Commands& c, const Args&, const Done& done) { done(path(c.appData_)); }},
      {"data_file", [](Commands& c, const Args&,
                       const Done& done) { done(path(runner::data_file(c.appData_))); }},
      {"set_data_file",
       [](Commands& c, const Args& a, const Done& done) {
         done(path(runner::set_data_file(c.appData_, a.optional_string("path"))));
       }},
  };
  const auto it = handlers.find(name);
  // For an unknown name, `done` is never called, so the caller can try other dispatchers.
  if (it == handlers.end()) return false;
  try {
    // `Args` is built inside the try, so its own errors are caught too.
    it->second(*this, Args(name, json_args), done);
  } catch (const ArgError& e) {
    // Argument errors keep their own message; any other exception is prefixed with the command
    // name, e.g. "read_text_file failed: …".
    done(Error{e.what()});
  } catch (const std::exception& e) {
    done(Error{std::string(name) + " failed: " + e.what()});
  }
  return true;
}

}  // namespace vexa::app
