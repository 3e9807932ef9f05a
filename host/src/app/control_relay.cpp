/*
 * Serves requests that come from outside the window. `serve` moves each one onto the main loop,
 * where `handle` parses and checks it. Door requests are relayed to the page through `toPage_`
 * under a fresh id kept in `pending_`, and log requests go straight to `Commands`. Until the page
 * calls `serve_control`, relayed requests wait in `waiting_` and are replayed then.
 * `answer_control` resolves a pending id. Every answer is JSON text holding "ok" or "error".
 */
#include "app/control_relay.hpp"

#include <algorithm>

#include "app/args.hpp"

namespace vexa::app {
namespace {

using json = nlohmann::json;

// Door names and run ids are short; a longer one is refused unread.
constexpr std::size_t kMaxNameBytes = 1024;

std::string dump(const json& value) {
  // With the replace handler, invalid UTF-8 in a value cannot make `dump` throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string failure(const std::string& text) { return dump(json{{"error", text}}); }

std::string name_arg(const Args& a, const char* key) {
  auto name = a.string(key);
  // Names must be 1 to 1024 bytes long.
  if (name.empty() || name.size() > kMaxNameBytes) a.fail(key, "a name of 1 to 1024 bytes");
  return name;
}

}  // namespace

ControlRelay::ControlRelay(Post post, Commands& commands, ToPage toPage)
    : post_(std::move(post)), commands_(commands), toPage_(std::move(toPage)) {}

void ControlRelay::serve(std::string request, ControlAnswer answer) {
  // All handling runs on the main loop, not on the thread that called `serve`.
  post_([this, request = std::move(request), answer = std::move(answer)] {
    handle(request, answer);
  });
}

void ControlRelay::handle(const std::string& request, ControlAnswer answer) {
  // Parsing does not throw; malformed text yields a value that is not an object, which is refused
  // below.
  const json message = json::parse(request, nullptr, false);
  if (!message.is_object() || !message.value("method", json()).is_string()) {
    return answer(failure("Refused: a request must be a JSON object with a method"));
  }
  const std::string method = message["method"];
  // A request with no params is treated as having empty ones.
  const json params = message.value("params", json::object());
  // Host log commands answer through `done` with the log's window or matches.
  const Commands::Done done = [answer](const Result<json>& result) {
    answer(result ? dump(json{{"ok", *result}}) : failure(result.error()));
  };
  try {
    const Args a(method, params);
    if (method == "list" || method == "runs") {
      // Any params sent with list or runs are dropped.
      relay(method, json::object(), answer);
    } else if (method == "run" || method == "stop") {
      // This setting gates only run and stop; run_info and the log requests are always served.
      if (!startDoors_) {
        return answer(failure(
            "Starting and stopping doors from outside the window is turned off in the settings "
            "(\u201cLet the command line and agents start doors\u201d)"));
      }
      if (method == "run") {
        const auto origin = a.string("origin");
        if (origin != "cli" && origin != "agent") a.fail("origin", "cli or agent");
        relay(method, json{{"door", name_arg(a, "door")}, {"origin", origin}}, answer);
      } else {
        relay(method, json{{"target", name_arg(a, "target")}}, answer);
      }
    } else if (method == "run_info") {
      relay(method, json{{"target", name_arg(a, "target")}}, answer);
    } else if (method == "read_log") {
      // `count` is bounded by `UINT32_MAX` here, but read_run_log refuses more than 10000, and its
      // refusal comes back through `done` as an error answer.
      commands_.dispatch("read_run_log",
                         json{{"runId", name_arg(a, "runId")},
                              {"from", a.integer("from", UINT32_MAX)},
                              {"count", a.integer("count", UINT32_MAX)}},
                         done);
    } else if (method == "search_log") {
      commands_.dispatch("search_run_log",
                         json{{"runId", name_arg(a, "runId")},
                              {"query", a.string("query")},
                              {"regex", a.boolean("regex")},
                              {"caseSensitive", a.boolean("caseSensitive")}},
                         done);
    } else {
      answer(failure("Unknown request " + method));
    }
  } catch (const ArgError& e) {
    answer(failure(e.what()));
  }
}

void ControlRelay::relay(std::string method, json params, ControlAnswer answer) {
  if (!listening_) {
    // At most `kMaxWaiting` requests wait for the page; any further one is answered at once with a
    // refusal.
    if (waiting_.size() >= kMaxWaiting) return answer(failure("Refused: too many requests wait"));
    waiting_.push_back({std::move(method), std::move(params), std::move(answer)});
    return;
  }
  // Each relayed request gets the next id, which the page returns with its answer.
  const auto id = nextId_++;
  pending_.emplace(id, std::move(answer));
  toPage_(id, method, params);
}

bool ControlRelay::dispatch(std::string_view name, const json& args, const Commands::Done& done) {
  if (name != "serve_control" && name != "answer_control") return false;
  try {
    const Args a(name, args);
    if (name == "serve_control") {
      // The setting is stored before the replay, so waiting run and stop requests are judged by
      // it.
      startDoors_ = a.boolean("startDoors");
      listening_ = true;
      done(json(nullptr));
      // With `listening_` now set, the replayed requests are relayed directly and none is queued
      // again. Each one passes through `handle`'s checks once more.
      auto waiting = std::move(waiting_);
      waiting_.clear();
      for (auto& request : waiting) {
        handle(dump(json{{"method", request.method}, {"params", request.params}}), request.answer);
      }
      return true;
    }
    const auto id = a.integer("id", UINT64_MAX);
    const auto error = a.optional_string("error");
    const json& candidates = a.value("candidates");
    if (!candidates.is_null() &&
        (!candidates.is_array() || std::any_of(candidates.begin(), candidates.end(),
                                               [](const json& c) { return !c.is_string(); })))
      a.fail("candidates", "a list of strings");
    const auto it = pending_.find(id);
    // An id that is not pending, for example one already answered, is ignored, but the call still
    // succeeds.
    if (it != pending_.end()) {
      // When the page sends an error, it wins over any "ok" value.
      json answer = error ? json{{"error", *error}} : json{{"ok", a.value("ok")}};
      if (!candidates.is_null()) answer["candidates"] = candidates;
      it->second(dump(answer));
      pending_.erase(it);
    }
    done(json(nullptr));
  } catch (const ArgError& e) {
    done(Error{e.what()});
  }
  return true;
}

}  // namespace vexa::app
