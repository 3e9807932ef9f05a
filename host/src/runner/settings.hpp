// The application data directory's fixed names and the settings file, which
// holds only the data file's location.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/result.hpp"

namespace vexa::runner {

struct AppSettings {
  std::optional<std::string> dataFile;
};

// None when the text is not a JSON object. A `dataFile` that is not a string
// counts as absent; other members are ignored.
std::optional<AppSettings> parse_settings(std::string_view text);

// "{}" without a data file, else three lines; two-space indent, no final newline.
std::string format_settings(const AppSettings& settings);

// Each takes the application data directory as the path service resolved it
// (or its failure text, which they pass on).
using AppDataDir = Result<std::string>;

Result<std::string> scripts_dir(const AppDataDir& appData, std::string_view projectId);
Result<std::string> settings_path(const AppDataDir& appData);
Result<std::string> data_file(const AppDataDir& appData);
Result<std::string> set_data_file(const AppDataDir& appData,
                                  const std::optional<std::string>& path);

}  // namespace vexa::runner
