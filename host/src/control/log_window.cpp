/*
 * Reads a run's kept log through the window and turns each record into a numbered plain-text
 * LogLine. read_lines pages through "read_log" answers in chunks. read_tail and search_lines are
 * built on read_lines. follow_run alternates "run_info" polls with draining the new lines until
 * the run has ended. Line numbers count from the first record kept, so they shift whenever the
 * window drops its oldest records.
 */
#include "control/log_window.hpp"

#include <chrono>
#include <thread>

#include "runner/text.hpp"

namespace vexa::control {
namespace {

// The most lines asked for in one read_log request; follow_run also takes a window shorter than
// this as a sign that it has read everything written so far.
constexpr std::uint64_t kChunk = 2000;
constexpr auto kPollEvery = std::chrono::milliseconds(200);

LogLine line_of(std::uint64_t index, const json& record) {
  std::string scratch;
  const std::string text = record.at(2).get<std::string>();
  return {index + 1, record.at(0).get<std::int64_t>(),
          std::string(text::plain_text(text, scratch))};
}

}  // namespace

Result<LogWindow> read_lines(Client& client, const std::string& runId, std::uint64_t from,
                             std::uint64_t count) {
  LogWindow window;
  while (true) {
    // What remains of count, capped at kChunk; with count 0 (read_tail's first call) nothing is
    // asked, only total and dropped come back, and the loop returns at once because 0 >= 0.
    const auto want = std::min(count - window.lines.size(), kChunk);
    auto answer = client.call("read_log", {{"runId", runId}, {"from", from}, {"count", want}});
    if (!answer) return Error{answer.error()};
    if (answer->is_null()) return window;  // no file kept for the run
    window.total = answer->value("total", std::uint64_t{0});
    window.dropped = answer->value("dropped", std::uint64_t{0});
    const json& records = (*answer)["lines"];
    // from advances with each record, so the next request starts right after the last line
    // received.
    for (const auto& record : records) window.lines.push_back(line_of(from++, record));
    // Stops at the log's end (a short answer) or once count is reached; count 5000 is read as
    // requests of 2000, 2000 and 1000.
    if (records.size() < want || window.lines.size() >= count) return window;
  }
}

Result<LogWindow> read_tail(Client& client, const std::string& runId, std::uint64_t count) {
  auto head = read_lines(client, runId, 0, 0);
  if (!head) return head;
  return read_lines(client, runId, head->total > count ? head->total - count : 0, count);
}

Result<Found> search_lines(Client& client, const std::string& runId, const std::string& query,
                           bool regex, bool caseSensitive, std::uint64_t limit) {
  auto answer = client.call(
      "search_log",
      {{"runId", runId}, {"query", query}, {"regex", regex}, {"caseSensitive", caseSensitive}});
  if (!answer) return Error{answer.error()};
  Found found;
  if (answer->is_null()) return found;
  const json& matches = (*answer)["matches"];
  found.matches = matches.size();
  found.truncated = answer->value("truncated", false);
  // Matches are counted from the first record kept when the search ran; the
  // log may have dropped more of its oldest records since, which moves every
  // line back by as many (and takes away those matches).
  const auto droppedThen = answer->value("dropped", std::uint64_t{0});
  std::uint64_t droppedNow = droppedThen;
  // Only the last limit matches are read back: 120 matches with limit 50 start at i = 70.
  const std::size_t first = matches.size() > limit ? matches.size() - limit : 0;
  for (std::size_t i = first; i < matches.size(); ++i) {
    // The position counted from the first record ever written, which stays the same however many
    // records are dropped later.
    const std::uint64_t written = droppedThen + matches[i].get<std::uint64_t>();
    for (;;) {
      // The record was dropped since the search ran, so its match is left out.
      if (written < droppedNow) break;
      auto one = read_lines(client, runId, written - droppedNow, 1);
      if (!one) return Error{one.error()};
      // The index was worked out from a dropped count that has changed, so it is recomputed and
      // read again: written 15 with droppedNow 10 asks index 5, and if the answer shows 12 dropped
      // the retry asks index 3.
      if (one->dropped != droppedNow) {
        droppedNow = one->dropped;
        continue;
      }
      for (auto& line : one->lines) found.lines.push_back(std::move(line));
      break;
    }
  }
  return found;
}

Result<json> follow_run(Client& client, const std::string& runId, std::uint64_t from,
                        const std::function<void(const LogLine&)>& line,
                        const std::function<bool(const json& info)>& enough) {
  for (;;) {
    // The state first: every line written before the run ended is read after it.
    auto info = client.call("run_info", {{"target", runId}});
    if (!info) return info;
    // enough lets the caller end the follow on its own test of run_info, even while the status is
    // still "running".
    const bool ended =
        info->value("status", std::string()) != "running" || (enough && enough(*info));
    for (;;) {
      // Drains in chunks until one comes back short, since a full chunk may mean more lines are
      // waiting.
      auto window = read_lines(client, runId, from, kChunk);
      if (!window) return Error{window.error()};
      for (const auto& each : window->lines) line(each);
      from += window->lines.size();
      if (window->lines.size() < kChunk) break;
    }
    // Answers the run_info taken before this last drain, so every line written before the end has
    // been passed to line.
    if (ended) return info;
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace vexa::control
