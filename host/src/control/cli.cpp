/*
 * Implements the command line. main_for_command parses argv into Options, answers --version, help
 * and wrong name counts itself, and returns nothing when no command is named so the window starts.
 * For a command it finds the data folder, serves MCP there, or opens a Client (which may start the
 * window) and hands it with the options to Cli. Cli turns each command into requests to the window
 * and prints the answers; refused maps any Refusal to a message on stderr and an exit status.
 */
#include "control/cli.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "control/client.hpp"
#include "control/log_window.hpp"
#include "control/mcp.hpp"
#include "control/texts.hpp"
#include "runner/log_text.hpp"

namespace vexa::control {
namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;  // bad arguments, or a door name that matched none or several

constexpr std::string_view kHelp = R"(Usage: vexa-home [command] [options]

Without a command, opens the window (or brings the running one to the front).
Each command talks to the window that runs on your data folder and starts it
first when none runs.

Commands:
  list [--json]            the doors: project, title, kind, state of the last run, id
  run <door> [--wait]      starts a door as a click on its card does and prints
                           the run's id; with --wait, prints the run's lines as
                           they come and exits 0 when it succeeds, 1 when it
                           fails or is stopped
  stop <door|run id>       stops the door's running run
  status                   the runs going on, with their ports
  logs <door|run id>       the kept lines of the door's last run (or that run)
      --lines N            only the last N lines (with --search: matches)
      --search TEXT        only the lines that hold TEXT (--regex: a pattern)
      --follow             keep printing new lines until the run ends
  mcp                      serves the Model Context Protocol on stdin and stdout

A door is named by its title, its id, or "Project/Title" when titles repeat.
Options may stand before or after the names. --version prints the version.

Exit status: 0 done, 1 failed (or the run failed or was stopped),
2 a wrong argument or a door name that matched none or several doors.
)";

// names holds the positional arguments with the command first; flags keeps each flag once, "-h"
// stored as "--help"; a repeated --lines or --search keeps the last value.
struct Options {
  std::vector<std::string> names;
  std::set<std::string> flags;
  std::optional<std::uint64_t> lines;
  std::optional<std::string> search;
};

// Thrown by parse for any bad argument; main_for_command catches it and exits with kUsage.
struct Usage {
  std::string text;
};

// Options anywhere; "--name=value" or "--name value"; "--" ends them.
Options parse(int argc, char** argv) {
  // Only these options take no value, and giving one with "=value" makes it an unknown option.
  static const std::set<std::string, std::less<>> kFlags = {"--json",    "--wait", "--follow",
                                                            "--regex",   "--help", "-h",
                                                            "--version", "--dev",  "--automation"};
  Options options;
  bool names_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument, a lone "-", and everything after "--" are names.
    if (names_only || arg.empty() || arg[0] != '-' || arg == "-") {
      options.names.push_back(arg);
      continue;
    }
    if (arg == "--") {
      names_only = true;
      continue;
    }
    std::optional<std::string> value;
    // The "=" split applies only to "--" options, so "-h=x" stays whole and is rejected as
    // unknown.
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "--lines" || arg == "--search") {
      if (!value) {
        // "logs web --lines" with nothing after it throws here; "--lines --json" takes "--json" as
        // the value and then fails the number check.
        if (i + 1 >= argc) throw Usage{arg + " needs a value"};
        value = argv[++i];
      }
      if (arg == "--search") {
        options.search = *value;
      } else {
        std::uint64_t n = 0;
        // The whole value must parse and be at least 1: "10x", "0", "-3" and a number too large
        // for 64 bits all throw.
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
        if (error != std::errc() || end != value->data() + value->size() || n == 0)
          throw Usage{"--lines needs a whole number from 1"};
        options.lines = n;
      }
    } else if (kFlags.contains(arg) && !value) {
      options.flags.insert(arg == "-h" ? "--help" : arg);
    } else {
      throw Usage{"Unknown option " + arg};
    }
  }
  return options;
}

void say_error(const std::string& text) { std::fprintf(stderr, "vexa-home: %s\n", text.c_str()); }
void say_notice(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

int refused(const Refusal& refusal) {
  say_error(refusal.text);
  // Without candidates the request itself failed (exit 1); with a candidates list, even an empty
  // one, the door name matched none or several (exit 2), and only a non-empty list is printed.
  if (!refusal.candidates) return kFailed;
  if (!refusal.candidates->empty()) {
    std::fprintf(stderr, "Doors it could mean:\n");
    for (const auto& name : *refusal.candidates) std::fprintf(stderr, "  %s\n", name.c_str());
  }
  return kUsage;
}

// Lines go out as plain text, escape sequences removed.
void print_line(const LogLine& line) {
  std::fwrite(line.text.data(), 1, line.text.size(), stdout);
  std::fputc('\n', stdout);
  // Each line is flushed so --wait and --follow output shows as it arrives, even when stdout is a
  // pipe.
  std::fflush(stdout);
}

class Cli {
 public:
  Cli(Client client, Options options) : client_(std::move(client)), o_(std::move(options)) {}

  int run(const std::string& command) {
    if (command == "list") return list();
    if (command == "status") return status();
    if (command == "run") return start();
    if (command == "stop") return stop();
    // main_for_command has already handled help and mcp and rejected unknown commands, so only
    // "logs" reaches this fallback.
    return logs();
  }

 private:
  int list() {
    auto answer = client_.request("list");
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refused(*refusal);
    const json& doors = std::get<json>(answer);
    if (o_.flags.contains("--json")) {
      // ordered_json keeps the six fields in this order; a field the door lacks comes out as null.
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& door : doors) {
        out.push_back({{"id", door.value("id", json())},
                       {"title", door.value("title", json())},
                       {"project", door.value("project", json())},
                       {"projectId", door.value("projectId", json())},
                       {"kind", door.value("kind", json())},
                       {"state", door.value("state", json())}});
      }
      // Invalid UTF-8 in a title is replaced instead of making dump throw.
      std::printf("%s\n", out.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    } else {
      std::printf("%s", door_table(doors).c_str());
    }
    return kOk;
  }

  int status() {
    auto answer = client_.request("runs");
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refused(*refusal);
    const json& runs = std::get<json>(answer);
    // An empty list still exits 0.
    if (runs.empty()) std::printf("Nothing is running.\n");
    for (const auto& run : runs) std::printf("%s\n", run_summary(run).c_str());
    return kOk;
  }

  int start() {
    // names.at(1) exists because main_for_command required exactly two names for run.
    auto answer = client_.request("run", {{"door", o_.names.at(1)}, {"origin", "cli"}});
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refused(*refusal);
    const json& started = std::get<json>(answer);
    const std::string runId = started.value("runId", std::string());
    if (started.value("already", false))
      say_notice(started.value("title", std::string()) + " is already running: its run follows.");
    if (!o_.flags.contains("--wait")) {
      std::printf("%s\n", runId.c_str());
      return kOk;
    }
    auto ended = follow_run(client_, runId, 0, print_line);
    if (!ended) {
      say_error(ended.error());
      return kFailed;
    }
    return ended->value("status", std::string()) == "done" ? kOk : kFailed;
  }

  int stop() {
    auto answer = client_.request("stop", {{"target", o_.names.at(1)}});
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refused(*refusal);
    const json& stopped = std::get<json>(answer);
    std::printf("Stopped %s (run %s)\n", stopped.value("title", std::string()).c_str(),
                stopped.value("runId", std::string()).c_str());
    return kOk;
  }

  int logs() {
    // run_info turns a door name or run id into the run id that the later reads use.
    auto answer = client_.request("run_info", {{"target", o_.names.at(1)}});
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refused(*refusal);
    const std::string runId = std::get<json>(answer).value("runId", std::string());
    if (o_.search) {
      auto found = search_lines(client_, runId, *o_.search, o_.flags.contains("--regex"), false,
                                o_.lines.value_or(UINT64_MAX));
      if (!found) return (say_error(found.error()), kFailed);
      for (const auto& line : found->lines)
        std::printf("%llu: %s\n", static_cast<unsigned long long>(line.number), line.text.c_str());
      return kOk;
    }
    auto window = read_tail(client_, runId, o_.lines.value_or(UINT64_MAX));
    if (!window) return (say_error(window.error()), kFailed);
    if (window->dropped > 0 && (window->lines.empty() || window->lines.front().number == 1))
      say_notice(runner::dropped_note(window->dropped, std::nullopt));
    for (const auto& line : window->lines) print_line(line);
    if (!o_.flags.contains("--follow")) return kOk;
    // Following continues from the number of the last printed line, or from total when none were
    // printed.
    const std::uint64_t from = window->lines.empty() ? window->total : window->lines.back().number;
    auto ended = follow_run(client_, runId, from, print_line);
    if (!ended) return (say_error(ended.error()), kFailed);
    return kOk;
  }

  Client client_;
  Options o_;
};

}  // namespace

std::optional<int> main_for_command(int argc, char** argv) {
  static const std::set<std::string, std::less<>> kCommands = {"list", "run", "stop", "status",
                                                               "logs", "mcp", "help"};
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const Usage& usage) {
    say_error(usage.text + " (see vexa-home --help)");
    return kUsage;
  }
  const bool help = options.flags.contains("--help");
  // --version only prints when no command is named; alongside a command it is ignored.
  if (options.names.empty() && options.flags.contains("--version")) {
    std::printf("%s %s\n", app::config::kProductName.data(), app::config::kVersion.data());
    return kOk;
  }
  if (options.names.empty()) {
    if (!help) return std::nullopt;  // the window's own start
    std::printf("%s", kHelp.data());
    return kOk;
  }
  const std::string& command = options.names[0];
  if (!kCommands.contains(command)) {
    say_error("Unknown command " + command + " (see vexa-home --help)");
    return kUsage;
  }
  // --help with any known command prints the same general help.
  if (help || command == "help") {
    std::printf("%s", kHelp.data());
    return kOk;
  }
  const bool named = command == "run" || command == "stop" || command == "logs";
  // run, stop and logs need exactly one name after the command, the others none: "vexa-home logs
  // web api" has three names and exits 2.
  if (options.names.size() != (named ? 2u : 1u)) {
    say_error(named ? command + " needs one door name or run id (see vexa-home --help)"
                    : command + " takes no names (see vexa-home --help)");
    return kUsage;
  }
  const auto folder = data_folder();
  if (!folder) return (say_error(folder.error()), kFailed);
  // mcp is served from the folder without opening a Client here.
  if (command == "mcp") return serve_mcp(*folder);
  // own_program may be empty, in which case open only connects and never starts a window.
  auto client = Client::open(*folder, own_program(), say_notice);
  if (!client) return (say_error(client.error()), kFailed);
  return Cli(std::move(*client), std::move(options)).run(command);
}

}  // namespace vexa::control
