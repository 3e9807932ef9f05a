/*
 * Describes the six MCP tools with their schemas and carries out each call as requests to the
 * window, answered in plain text. run_tool reads the arguments through Arguments, opens its own
 * Client (starting the window when none runs), and dispatches by name in call. ask and must turn
 * refusals and errors into a thrown Failed, so each tool reads straight through. run_tool catches
 * BadArgument, Failed and any other std::exception and returns it as a result with isError.
 */
#include "control/mcp_tools.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include "control/client.hpp"
#include "control/log_window.hpp"
#include "control/texts.hpp"
#include "runner/log_text.hpp"

namespace vexa::control {
namespace {

using json = nlohmann::json;

// The top values read_log's "lines", search_log's "maxMatches" and run_door's "timeoutSeconds"
// accept, and how many log lines run_door shows after waiting.
constexpr std::uint64_t kMaxLines = 2000;
constexpr std::uint64_t kMaxMatches = 500;
constexpr std::uint64_t kMaxWaitSeconds = 3600;
constexpr std::uint64_t kLinesAfterWait = 20;
// Below the usual time limit of a client's request (a minute).
constexpr std::uint64_t kDefaultWaitSeconds = 30;
// The pause between run_info polls while run_door waits.
constexpr auto kPollEvery = std::chrono::milliseconds(250);

// The "target" property shared by stop_run, run_status, read_log and search_log.
const json kTarget = {{"type", "string"},
                      {"description",
                       "A door (its title, its id, or \"Project/Title\") for its latest run, or a "
                       "run's id"}};

// additionalProperties false only tells the client which keys exist; Arguments reads the keys it
// is asked for and ignores any others.
json schema(json properties, json required) {
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

json tool(const char* name, const char* title, const char* description, json inputSchema,
          bool readOnly) {
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", std::move(inputSchema)},
          {"annotations", {{"readOnlyHint", readOnly}, {"openWorldHint", false}}}};
}

// A function-local static, built once on first use; C++ makes that first build safe when several
// tool threads arrive together, and is_tool's two calls return the same object, so begin and end
// match.
const json& tools() {
  static const json list = json::array({
      tool("list_doors", "List doors",
           "Lists every door of every project: project, title, kind, the state of its last run "
           "and its id.",
           schema(json::object(), json::array()), true),
      tool("run_door", "Run a door",
           "Starts a door as a click on its card in the app does (retries, webhooks and "
           "notifications included) and gives its run's id. Optionally waits until its services "
           "are ready or until it ends, at most timeoutSeconds. Only doors the user made can "
           "run; no command line is taken.",
           schema({{"door",
                    {{"type", "string"},
                     {"description", "The door's title, its id, or \"Project/Title\""}}},
                   {"wait",
                    {{"type", "string"},
                     {"enum", {"none", "ready", "end"}},
                     {"description",
                      "none (default): answer once started; ready: until every step is "
                      "up or done; end: until the run ends"}}},
                   {"timeoutSeconds",
                    {{"type", "integer"},
                     {"minimum", 1},
                     {"maximum", kMaxWaitSeconds},
                     {"description", "How long to wait at most (default 30)"}}}},
                  {"door"}),
           false),
      tool("stop_run", "Stop a run", "Stops a running run, named by its door or its id.",
           schema({{"target", kTarget}}, {"target"}), false),
      tool("run_status", "Run status",
           "The state of a run (named by its door or its id), or of every run going on when no "
           "target is given: status, ports, restarts, CPU and memory.",
           schema({{"target", kTarget}}, json::array()), true),
      tool("read_log", "Read a run's log",
           "Lines of a run's kept log, numbered from 1: the last ones by default, or from a line "
           "number on.",
           schema({{"target", kTarget},
                   {"lines",
                    {{"type", "integer"},
                     {"minimum", 1},
                     {"maximum", kMaxLines},
                     {"description", "How many lines (default 100)"}}},
                   {"from",
                    {{"type", "integer"},
                     {"minimum", 1},
                     {"description", "The first line's number (default: the last lines)"}}}},
                  {"target"}),
           true),
      tool("search_log", "Search a run's log",
           "The lines of a run's kept log that hold a text or match a regular expression, with "
           "their line numbers (the last maxMatches of them).",
           schema(
               {{"target", kTarget},
                {"query", {{"type", "string"}, {"description", "The text or pattern"}}},
                {"regex", {{"type", "boolean"}, {"description", "query is a regular expression"}}},
                {"caseSensitive", {{"type", "boolean"}}},
                {"maxMatches",
                 {{"type", "integer"},
                  {"minimum", 1},
                  {"maximum", kMaxMatches},
                  {"description", "At most this many matches (default 50)"}}}},
               {"target", "query"}),
           true),
  });
  return list;
}

struct BadArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Typed reads of a call's arguments against its schema.
class Arguments {
 public:
  // Anything but an object is read as empty, so every key counts as absent.
  explicit Arguments(const json& args) : args_(args.is_object() ? args : json::object()) {}

  // Absent and null both mean not given; a given value must be a non-empty string, so "" is
  // refused rather than read as missing.
  std::optional<std::string> text(const char* key, bool required) const {
    const auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) {
      if (required) throw BadArgument(std::string("\"") + key + "\" is required");
      return std::nullopt;
    }
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      throw BadArgument(std::string("\"") + key + "\" must be a non-empty string");
    return it->get<std::string>();
  }

  std::uint64_t integer(const char* key, std::uint64_t fallback, std::uint64_t max) const {
    const auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return fallback;
    // Checking the signed value first refuses negatives before any unsigned read; with max 2000, 1
    // and 2000 pass while 0, -3, 2001 and 2.5 are refused.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::uint64_t>() > max)
      throw BadArgument(std::string("\"") + key + "\" must be an integer from 1 to " +
                        std::to_string(max));
    return it->get<std::uint64_t>();
  }

  // Absent or null reads as false.
  bool flag(const char* key) const {
    const auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw BadArgument(std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
  }

 private:
  json args_;
};

// Candidates are listed one a line only when there are some; an empty list, meaning no door
// matched, leaves just the window's text.
std::string refusal_text(const Refusal& refusal) {
  std::string text = refusal.text;
  if (refusal.candidates && !refusal.candidates->empty()) {
    text += "\nDoors it could mean:";
    for (const auto& name : *refusal.candidates) text += "\n  " + name;
  }
  return text;
}

// Thrown with the text to answer, outside std::exception, so run_tool's own catch clause turns it
// into an error result without any prefix.
struct Failed {
  std::string text;
};

json ask(Client& client, const std::string& method, const json& params = json::object()) {
  auto answer = client.request(method, params);
  if (auto* refusal = std::get_if<Refusal>(&answer)) throw Failed{refusal_text(*refusal)};
  return std::get<json>(std::move(answer));
}

// Unwraps a Result, throwing Failed with its error text when it holds none.
template <typename T>
T must(Result<T> result) {
  if (!result) throw Failed{result.error()};
  return std::move(*result);
}

// One line each as "number: text", the numbers counted from the first line kept.
std::string numbered(const std::vector<LogLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += std::to_string(line.number) + ": " + line.text + "\n";
  return text;
}

bool is_ready(const json& info) { return info.value("ready", false); }

std::string run_door(Client& client, const Arguments& a) {
  const auto door = *a.text("door", true);
  // wait and timeoutSeconds are both checked before "run" is sent, so a bad value never starts the
  // door.
  const auto wait = a.text("wait", false).value_or("none");
  if (wait != "none" && wait != "ready" && wait != "end")
    throw BadArgument("\"wait\" must be none, ready or end");
  const auto timeout = a.integer("timeoutSeconds", kDefaultWaitSeconds, kMaxWaitSeconds);
  const json started = ask(client, "run", {{"door", door}, {"origin", "agent"}});
  const std::string runId = started.value("runId", "");
  // "already" means the door was running and that run is answered; the title falls back to the
  // door argument as given.
  std::string text = (started.value("already", false) ? "Already running: " : "Started ") +
                     started.value("title", door) + " (run " + runId + ").";
  if (wait == "none") return text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  json info;
  for (;;) {
    info = ask(client, "run_info", {{"target", runId}});
    // Any status other than "running" counts as ended, so both waits stop there.
    const bool ended = info.value("status", "") != "running";
    if (ended || (wait == "ready" && is_ready(info))) break;
    // The deadline is checked only after a poll, so the last info is at most one poll late; a 30 s
    // timeout makes about 120 polls.
    if (std::chrono::steady_clock::now() >= deadline) {
      text += "\nStill " + std::string(wait == "ready" ? "not ready" : "running") + " after " +
              std::to_string(timeout) + " s.";
      break;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  // The summary is of the last info polled, followed by the last kLinesAfterWait lines of the log.
  text += "\n" + run_summary(info);
  const auto tail = must(read_tail(client, runId, kLinesAfterWait));
  if (!tail.lines.empty()) text += "\nLast lines:\n" + numbered(tail.lines);
  return text;
}

std::string read_log(Client& client, const Arguments& a) {
  // run_info resolves a door name or a run id to the runId that the log requests need.
  const json info = ask(client, "run_info", {{"target", *a.text("target", true)}});
  const std::string runId = info.value("runId", "");
  const auto count = a.integer("lines", 100, kMaxLines);
  // 0 means not given, since a given value must be 1 or more; the 1-based line number becomes
  // index from - 1.
  const auto from = a.integer("from", 0, UINT32_MAX);
  const LogWindow window = from > 0 ? must(read_lines(client, runId, from - 1, count))
                                    : must(read_tail(client, runId, count));
  std::string text = run_summary(info) + "\n";
  if (window.dropped > 0) text += runner::dropped_note(window.dropped, std::nullopt) + "\n";
  // A run with no kept file comes back as an empty window with total 0.
  if (window.lines.empty())
    return text + "No lines (the log keeps " + std::to_string(window.total) + ").";
  return text + "Lines " + std::to_string(window.lines.front().number) + " to " +
         std::to_string(window.lines.back().number) + " of " + std::to_string(window.total) +
         ":\n" + numbered(window.lines);
}

std::string search_log(Client& client, const Arguments& a) {
  const json info = ask(client, "run_info", {{"target", *a.text("target", true)}});
  const auto query = *a.text("query", true);
  const auto limit = a.integer("maxMatches", 50, kMaxMatches);
  const Found found = must(search_lines(client, info.value("runId", ""), query, a.flag("regex"),
                                        a.flag("caseSensitive"), limit));
  std::string text = run_summary(info) + "\n";
  if (found.matches == 0) return text + "No line matches.";
  // 120 matches with limit 50 read "120 lines match; the last 50 follow", and "or more" is added
  // when the search stopped counting.
  text += std::to_string(found.matches) + (found.truncated ? " or more" : "") +
          (found.matches == 1 ? " line matches" : " lines match");
  // Fewer lines than matches come from the limit, or from matches dropped out of the log since the
  // search ran.
  if (found.lines.size() < found.matches)
    text += "; the last " + std::to_string(found.lines.size()) + " follow";
  return text + ":\n" + numbered(found.lines);
}

std::string run_status(Client& client, const Arguments& a) {
  // With a target: that run and one line for each step; without one: every run that "runs"
  // answers.
  if (const auto target = a.text("target", false)) {
    const json info = ask(client, "run_info", {{"target", *target}});
    std::string text = run_summary(info);
    for (const auto& step : info.value("steps", json::array()))
      text += "\n  " + step.value("status", "") + "  " + step.value("label", "");
    return text;
  }
  const json runs = ask(client, "runs");
  if (runs.empty()) return "Nothing is running.";
  std::string text;
  for (const auto& run : runs) text += run_summary(run) + "\n";
  return text;
}

// Names arrive here after call_tool's is_tool check, so any name not matched earlier is
// search_log.
std::string call(Client& client, const std::string& name, const Arguments& a) {
  if (name == "list_doors") return door_table(ask(client, "list"));
  if (name == "run_door") return run_door(client, a);
  if (name == "stop_run") {
    const json stopped = ask(client, "stop", {{"target", *a.text("target", true)}});
    return "Stopped " + stopped.value("title", "") + " (run " + stopped.value("runId", "") + ").";
  }
  if (name == "run_status") return run_status(client, a);
  if (name == "read_log") return read_log(client, a);
  return search_log(client, a);
}

// Notices go to stderr because stdout carries only protocol messages.
void tell(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace

json tool_list() { return tools(); }

bool is_tool(const std::string& name) {
  return std::any_of(tools().begin(), tools().end(),
                     [&](const json& each) { return each["name"] == name; });
}

// Each call opens its own connection, since a Client answers one request at a time and calls run
// on separate threads.
ToolResult run_tool(const std::string& folder, const std::string& name, const json& arguments) {
  try {
    const Arguments a(arguments);
    auto client = Client::open(folder, own_program(), tell);
    if (!client) return {client.error(), true};
    return {call(*client, name, a), false};
  } catch (const BadArgument& e) {
    return {std::string("Invalid arguments: ") + e.what(), true};
  } catch (const Failed& failed) {
    return {failed.text, true};
  } catch (const std::exception& e) {
    return {std::string("The call failed: ") + e.what(), true};
  }
}

}  // namespace vexa::control
