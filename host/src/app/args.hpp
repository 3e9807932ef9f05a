// Decoding of one call's JSON argument object under the bridge's rules:
// strings must be strings, optional values may be missing or null, maps hold
// only strings, integers are JSON integers in range. The first bad argument
// throws ArgError naming the call and the key; the dispatcher turns it into
// the call's rejection, so no handler ever sees a partial argument.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa::app {

using json = nlohmann::json;

struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  // `args` must be a JSON object; null counts as an empty one.
  Args(std::string_view call, const json& args);

  std::string string(const char* key) const;
  std::optional<std::string> optional_string(const char* key) const;
  std::optional<std::map<std::string, std::string>> optional_map(const char* key) const;
  std::uint64_t integer(const char* key, std::uint64_t max) const;
  std::optional<std::uint64_t> optional_integer(const char* key, std::uint64_t max) const;
  bool boolean(const char* key) const;
  // Raw access for nested shapes; null when missing.
  const json& value(const char* key) const;

  [[noreturn]] void fail(const char* key, std::string_view expected) const;

 private:
  const json* present(const char* key) const;

  std::string call_;
  const json& args_;
};

}  // namespace vexa::app
