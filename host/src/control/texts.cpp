/*
 * Formats the window's JSON answers as text. door_table lays doors out in columns padded to their
 * widest cell, and run_summary puts one run on one line of parts joined by " · ". Missing values
 * show as "-", and values that are not strings show as their JSON.
 */
#include "control/texts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vexa::control {
namespace {

using nlohmann::json;

// "abc" stays abc, null shows "-", and 3000 or true show as 3000 and true.
std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "-";
  return value.dump();
}

// Characters as a terminal counts them, near enough: UTF-8 lead bytes.
std::size_t width(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx, so only lead bytes count: "·" is two bytes and
  // counts as one.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Under 10 s one decimal is shown (3400 → "3.4s", negatives as "0.0s"); then 75000 → "1m 15s" and
// 7260000 → "2h 1m", with smaller units left out.
std::string duration(std::int64_t ms) {
  if (ms < 10'000) {
    char text[16];
    std::snprintf(text, sizeof(text), "%.1fs",
                  static_cast<double>(std::max<std::int64_t>(ms, 0)) / 1000);
    return text;
  }
  const auto s = ms / 1000;
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
}

}  // namespace

std::string door_table(const json& doors) {
  std::vector<std::vector<std::string>> rows = {{"PROJECT", "TITLE", "KIND", "STATE", "ID"}};
  for (const auto& door : doors) {
    rows.push_back({text_of(door.value("project", json())), text_of(door.value("title", json())),
                    text_of(door.value("kind", json())), text_of(door.value("state", json())),
                    text_of(door.value("id", json()))});
  }
  std::vector<std::size_t> widths(5, 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // Every column but the last is padded to its widest cell plus two spaces, measured in
      // characters rather than bytes.
      if (i + 1 < row.size()) out += std::string(widths[i] - width(row[i]) + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string run_summary(const json& run) {
  std::string line = text_of(run.value("title", json()));
  if (run.contains("project") && run["project"].is_string())
    line += " (" + text_of(run["project"]) + ")";
  line += " \u00b7 run " + text_of(run.value("runId", json())) + " \u00b7 " +
          text_of(run.value("status", json()));
  // The current time is used only for a run that has not ended.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A missing or zero start leaves the time out.
  const auto started = run.value("startedAt", std::int64_t{0});
  const auto ended = run.value("endedAt", json());
  if (started > 0) {
    // An ended run shows how long it took, while a running one shows how long it has gone so far.
    line += ended.is_number() ? " after " + duration(ended.get<std::int64_t>() - started)
                              : " for " + duration(now - started);
  }
  if (const auto error = run.value("error", json()); error.is_string())
    line += ": " + error.get<std::string>();
  if (const auto ports = run.value("ports", json::array()); !ports.empty()) {
    line += " \u00b7 ports";
    for (std::size_t i = 0; i < ports.size(); ++i) line += (i ? ", " : " ") + text_of(ports[i]);
  }
  if (const auto restarts = run.value("restarts", 0); restarts > 0)
    line += " \u00b7 restarted " + std::to_string(restarts) + "\u00d7";
  if (const auto cpu = run.value("cpuPercent", json()); cpu.is_number()) {
    char text[32];
    std::snprintf(text, sizeof(text), " \u00b7 CPU %.1f%%", cpu.get<double>());
    line += text;
  }
  if (const auto rss = run.value("rssBytes", json()); rss.is_number() && rss.get<double>() > 0) {
    char text[32];
    // Bytes are divided by 1e6, so these are decimal megabytes.
    std::snprintf(text, sizeof(text), " \u00b7 memory %.1f MB", rss.get<double>() / 1e6);
    line += text;
  }
  return line;
}

}  // namespace vexa::control
