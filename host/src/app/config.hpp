// The application's identity and its one window, compiled in.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace vexa::app::config {

inline constexpr std::string_view kProductName = "VEXA Home";
inline constexpr std::string_view kVersion = "0.0.0";
inline constexpr std::string_view kDescription = "VEXA dashboard";
inline constexpr std::string_view kIdentifier = "dev.vexa.home";

inline constexpr std::string_view kAssetScheme = "vexa";
inline constexpr std::string_view kAppOrigin = "vexa://app";
inline constexpr std::string_view kAppDocument = "vexa://app/index.html";
inline constexpr std::string_view kDevOrigin = "http://localhost:1420";

inline shell::WindowSpec main_window() {
  return {.label = "main",
          .title = "VEXA",
          .width = 1360,
          .height = 860,
          .minWidth = 960,
          .minHeight = 620,
          .resizable = true};
}

}  // namespace vexa::app::config
