// The UI's files, compiled into the program Brotli-compressed.
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace vexa::app {

// The decompressed file at an absolute asset path ("/" means "/index.html").
std::optional<shell::Asset> find_asset(std::string_view path);

}  // namespace vexa::app
