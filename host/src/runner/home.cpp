/*
 * Expands a leading "~/" against HOME, adding a slash only when HOME lacks a trailing one.
 */
#include "runner/home.hpp"

#include <cstdlib>

namespace vexa::runner {

std::string expand_home(std::string_view path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !path.starts_with("~/")) return std::string(path);
  std::string out(home);
  if (!out.ends_with('/')) out += '/';
  out.append(path.substr(2));
  return out;
}

}  // namespace vexa::runner
