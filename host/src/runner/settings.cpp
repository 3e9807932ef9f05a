/*
 * Builds the paths under the application data folder and reads and writes the settings file that
 * can move the data file elsewhere. Every path function passes a failed data folder's error
 * straight on. data_file reads settings.json and falls back to doors.json in the data folder when
 * the file is absent, unreadable, not an object or has no string dataFile. set_data_file writes
 * the settings first and then answers through data_file, so it returns the path a later read will
 * give.
 */
#include "runner/settings.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

#include "runner/files.hpp"
#include "runner/home.hpp"

namespace vexa::runner {
namespace {

using json = nlohmann::json;

// Adds a slash only when the folder lacks one, so "a/" and "a" both join with "b" to "a/b".
std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.ends_with('/')) out += '/';
  out.append(name);
  return out;
}

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::optional<AppSettings> parse_settings(std::string_view text) {
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object, so it answers none.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  AppSettings settings;
  if (const auto it = doc.find("dataFile"); it != doc.end() && it->is_string()) {
    settings.dataFile = it->get<std::string>();
  }
  return settings;
}

std::string format_settings(const AppSettings& settings) {
  if (!settings.dataFile) return "{}";
  // The replace handler writes invalid UTF-8 in the path as U+FFFD instead of throwing.
  const std::string value =
      json(*settings.dataFile).dump(-1, ' ', false, json::error_handler_t::replace);
  return "{\n  \"dataFile\": " + value + "\n}";
}

Result<std::string> scripts_dir(const AppDataDir& appData, std::string_view projectId) {
  if (!appData) return Error{appData.error()};
  std::string folder;
  for (const char c : projectId) {
    const auto u = static_cast<unsigned char>(c);
    // Testing isalnum only on ASCII bytes keeps the locale from admitting high bytes; for example
    // "my proj/é" becomes "my-proj--".
    const bool keep = (u < 0x80 && std::isalnum(u)) || c == '-' || c == '_';
    if (keep) {
      folder += c;
    } else if (u < 0x80 || u >= 0xC0) {
      folder += '-';  // one dash per character: continuation bytes add none
    }
  }
  return join(join(*appData, "scripts"), folder);
}

Result<std::string> settings_path(const AppDataDir& appData) {
  if (!appData) return Error{appData.error()};
  return join(*appData, "settings.json");
}

Result<std::string> data_file(const AppDataDir& appData) {
  const auto path = settings_path(appData);
  if (!path) return path;
  if (const auto text = read_text_file(*path); text && text->has_value()) {
    if (const auto settings = parse_settings(**text); settings && settings->dataFile) {
      return expand_home(*settings->dataFile);
    }
  }
  return join(*appData, "doors.json");
}

Result<std::string> set_data_file(const AppDataDir& appData,
                                  const std::optional<std::string>& path) {
  const auto target = settings_path(appData);
  if (!target) return target;
  AppSettings settings;
  // A missing or blank path writes "{}", so data_file falls back to doors.json.
  if (path && !is_blank(*path)) settings.dataFile = *path;
  if (const auto written = write_text_file(*target, format_settings(settings)); !written) {
    return Error{written.error()};
  }
  return data_file(appData);
}

}  // namespace vexa::runner
