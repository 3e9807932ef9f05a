/*
 * Checks and reads one call's JSON arguments. Every typed getter looks its key up through
 * present() and either returns the value or calls fail(), which throws ArgError naming the call,
 * the key and the expected shape. Args keeps a reference to the JSON, so the caller's value must
 * outlive it.
 */
#include "app/args.hpp"

namespace vexa::app {
namespace {
// Lasts for the whole program, so value() can return a reference to it when a key is missing.
const json kNull;
}

Args::Args(std::string_view call, const json& args) : call_(call), args_(args) {
  if (!args.is_null() && !args.is_object()) {
    throw ArgError(call_ + ": the arguments must be a JSON object");
  }
}

void Args::fail(const char* key, std::string_view expected) const {
  throw ArgError(call_ + ": argument \"" + key + "\" must be " + std::string(expected));
}

// Null args and a key set to null both count as missing. Optional getters then give nullopt, while
// required ones fail.
const json* Args::present(const char* key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

const json& Args::value(const char* key) const {
  const json* v = present(key);
  return v ? *v : kNull;
}

std::string Args::string(const char* key) const {
  const json* v = present(key);
  if (v == nullptr || !v->is_string()) fail(key, "a string");
  return v->get<std::string>();
}

std::optional<std::string> Args::optional_string(const char* key) const {
  const json* v = present(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) fail(key, "a string or null");
  return v->get<std::string>();
}

std::optional<std::map<std::string, std::string>> Args::optional_map(const char* key) const {
  const json* v = present(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) fail(key, "an object of strings or null");
  std::map<std::string, std::string> out;
  for (const auto& [name, item] : v->items()) {
    if (!item.is_string()) fail(key, "an object whose values are all strings");
    out.emplace(name, item.get<std::string>());
  }
  return out;
}

// Only JSON integers pass, so 3.0 fails. Unsigned and signed storage are checked apart: with max
// 10, a stored -1 fails the n >= 0 test and 11 fails the bound.
std::uint64_t Args::integer(const char* key, std::uint64_t max) const {
  const json* v = present(key);
  const std::string range = "an integer from 0 to " + std::to_string(max);
  if (v == nullptr || !v->is_number_integer()) fail(key, range);
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n <= max) return n;
  } else if (const auto n = v->get<std::int64_t>();
             n >= 0 && static_cast<std::uint64_t>(n) <= max) {
    return static_cast<std::uint64_t>(n);
  }
  fail(key, range);
}

// Missing or null gives nullopt; any other value must pass integer().
std::optional<std::uint64_t> Args::optional_integer(const char* key, std::uint64_t max) const {
  if (present(key) == nullptr) return std::nullopt;
  return integer(key, max);
}

bool Args::boolean(const char* key) const {
  const json* v = present(key);
  if (v == nullptr || !v->is_boolean()) fail(key, "true or false");
  return v->get<bool>();
}

}  // namespace vexa::app
