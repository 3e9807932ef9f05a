// The application's identity and its one window, compiled in.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace vexa::app::config {

inline constexpr std::string_view kProductName = "VEXA Home";
inline constexpr std::string_view kVersion = VEXA_VERSION;  // the project's, set by CMake
inline constexpr std::string_view kDescription = "VEXA dashboard";
inline constexpr std::string_view kIdentifier = "dev.vexa.home";
// The app's icon among the compiled-in assets, for the desktop's notifications.
inline constexpr std::string_view kIconAsset = "/icon-vexa.png";

inline constexpr std::string_view kAssetScheme = "vexa";
inline constexpr std::string_view kAppOrigin = "vexa://app";
inline constexpr std::string_view kAppDocument = "vexa://app/index.html";
inline constexpr std::string_view kDevOrigin = "http://localhost:1420";

// Sent with the app's own documents: nothing may frame them, scripts come
// only from the app, and the flow builder frame may show any http(s) page.
inline constexpr std::string_view kDocumentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' data: blob: http: https:; connect-src 'self'; "
    "frame-src http: https:; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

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
