// What the page may reach through the window shell's services: checked in the
// host, whatever the page itself checks.
#pragma once

#include <string>
#include <string_view>

#include "runner/result.hpp"

namespace vexa::app {

// A refusal naming `what` when `text` holds a NUL character, which would cut
// it short on its way to the system.
Status refuse_nul(std::string_view what, std::string_view text);

// mailto:, tel:, http:// and https:// addresses only.
Status allow_open_url(std::string_view url);

// The path with "~/" expanded and ".", ".." and symbolic links resolved, when
// that lies inside `home` (itself resolved); a refusal otherwise.
Result<std::string> allow_open_path(std::string_view path, const std::string& home);

// http:// and https:// addresses only.
Status allow_http_url(std::string_view url);

// A request header the page may set: a token for a name, and a value without
// line breaks or NUL, so no header can smuggle in another.
Status allow_header(std::string_view name, std::string_view value);

}  // namespace vexa::app
