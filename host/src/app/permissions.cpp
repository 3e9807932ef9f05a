/*
 * Checks what the page asks the shell to open or send: addresses by a case-insensitive scheme
 * prefix, paths by resolving them and keeping them under the resolved home folder, and headers by
 * their characters, with any NUL refused first.
 */
#include "app/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "runner/home.hpp"

namespace vexa::app {
namespace {

// Only `text` is lowercased, so `prefix` must be written in lowercase.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_http(std::string_view url) {
  for (const std::string_view prefix : {"http://", "https://"}) {
    if (starts_with_nocase(url, prefix) && url.size() > prefix.size()) return true;
  }
  return false;
}

std::optional<std::string> resolve(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The system gets each text as a C string, which a NUL would cut short.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

Status refuse_nul(std::string_view what, std::string_view text) {
  if (!has_nul(text)) return ok();
  return Error{"Refused: the " + std::string(what) + " holds a NUL character"};
}

Status allow_open_url(std::string_view url) {
  if (const auto whole = refuse_nul("address", url); !whole) return whole;
  if (is_http(url) || starts_with_nocase(url, "mailto:") || starts_with_nocase(url, "tel:")) {
    return ok();
  }
  return Error{"Not allowed to open " + std::string(url) +
               ": only mailto, tel, http and https addresses can be opened"};
}

Result<std::string> allow_open_path(std::string_view path, const std::string& home) {
  if (const auto whole = refuse_nul("path", path); !whole) return Error{whole.error()};
  const std::string expanded = runner::expand_home(path);
  const auto real = resolve(expanded);
  // errno here is still the one left by realpath in `resolve`.
  if (!real) return Error{"Could not open " + expanded + ": " + std::strerror(errno)};
  const auto real_home = resolve(home);
  if (real_home &&
      (*real == *real_home || real->starts_with(*real_home + "/") || *real_home == "/")) {
    return *real;
  }
  return Error{"Not allowed to open " + expanded +
               ": only paths inside the home folder can be opened"};
}

Status allow_http_url(std::string_view url) {
  if (const auto whole = refuse_nul("address", url); !whole) return whole;
  if (is_http(url)) return ok();
  return Error{"Not allowed to send to " + std::string(url) + ": only http and https addresses"};
}

}  // namespace vexa::app

namespace vexa::app {

Status allow_header(std::string_view name, std::string_view value) {
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  // Empty names, and names with spaces, colons or marks outside the list, are refused.
  const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kTokenMarks.find(c) != std::string_view::npos;
  });
  if (!token) return Error{"Not a valid header name: " + std::string(name)};
  // The explicit length of 3 puts the NUL itself among the searched characters.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Error{"The value of header " + std::string(name) + " holds a line break"};
  }
  return ok();
}

}  // namespace vexa::app
