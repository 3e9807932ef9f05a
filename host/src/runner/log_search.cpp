#include "runner/log_search.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "runner/log_lines.hpp"
#include "runner/run_log.hpp"
#include "runner/text.hpp"

namespace vexa::runner {
namespace {

// Backtracking steps one record may take, and how deep it may nest; far
// beyond what a sane pattern needs on a line, small enough to end a
// runaway pattern within a fraction of a second.
constexpr uint32_t kMatchLimit = 5'000'000;
// Steps a record of `size` bytes may take without being counted against the
// search's budget: a linear amount, what scanning the text costs anyway.
constexpr uint32_t free_steps(std::size_t size) {
  return static_cast<uint32_t>(std::min<std::size_t>(kMatchLimit, 64 + 4 * size));
}
constexpr uint32_t kDepthLimit = 100'000;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Code = std::unique_ptr<pcre2_code, Freer<pcre2_code, pcre2_code_free>>;
using MatchData = std::unique_ptr<pcre2_match_data, Freer<pcre2_match_data, pcre2_match_data_free>>;
using MatchContext =
    std::unique_ptr<pcre2_match_context, Freer<pcre2_match_context, pcre2_match_context_free>>;
using JitStack = std::unique_ptr<pcre2_jit_stack, Freer<pcre2_jit_stack, pcre2_jit_stack_free>>;

std::string pcre_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

Result<LogMatches> search_run_log(const std::string& path, const LogQuery& query,
                                  std::size_t maxMatches, std::stop_token stop,
                                  std::uint64_t stepBudget) {
  // Texts may hold invalid UTF-8 (a file edited by hand): it never matches
  // but never fails the search either.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (!query.regex) options |= PCRE2_LITERAL;
  if (!query.caseSensitive) options |= PCRE2_CASELESS;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  const Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(query.text.data()), query.text.size(),
                                options, &errorCode, &errorOffset, nullptr));
  if (!code) return Error{"Invalid regular expression: " + pcre_message(errorCode)};
  // Without a JIT (some platforms) the interpreter matches the same, slower.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  const MatchData data(pcre2_match_data_create(1, nullptr));
  const MatchContext context(pcre2_match_context_create(nullptr));
  const JitStack stack(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
  if (!data || !context || !stack) return Error{"Out of memory for the search"};
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_jit_stack_assign(context.get(), nullptr, stack.get());

  // A record first gets its free steps; one that needs more is matched again
  // with twice the limit, and again, each limit spent from the budget (so
  // the budget counts at most twice the steps really taken), up to the
  // record's own bound.
  std::uint64_t budget = stepBudget;
  const auto match = [&](std::string_view text) {
    uint32_t limit = free_steps(text.size());
    for (;;) {
      pcre2_set_match_limit(context.get(), limit);
      const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                 text.size(), 0, 0, data.get(), context.get());
      if (rc != PCRE2_ERROR_MATCHLIMIT || limit >= kMatchLimit) return rc;
      limit = std::min(kMatchLimit, limit * 2);
      if (limit > budget) return PCRE2_ERROR_MATCHLIMIT;
      budget -= limit;
    }
  };

  // Records by their numbers as written until the scan tells how many
  // were dropped before the first one read.
  LogMatches found;
  std::string scratch;
  std::optional<Error> failed;
  std::optional<std::uint64_t> last;
  const auto scanned = scan_file(path, [&](std::string_view line, std::uint64_t number) {
    last = number;
    if (found.truncated || failed) return true;  // only counting now
    if (stop.stop_requested()) {
      failed = Error{kSearchReplaced};
      return false;
    }
    const auto record = parse_record_view(line);
    const std::string_view text = text::plain_text(record ? record->text : line, scratch);
    const int rc = match(text);
    if (rc >= 0) {
      if (found.matches.size() < maxMatches)
        found.matches.push_back(number);
      else
        found.truncated = true;
    } else if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
               rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      failed = Error{"The regular expression is too costly: " + pcre_message(rc)};
      return false;
    } else if (rc != PCRE2_ERROR_NOMATCH) {
      failed = Error{"Could not search " + path + ": " + pcre_message(rc)};
      return false;
    }
    return true;
  });
  if (!scanned) return Error{scanned.error()};
  if (failed) return *failed;
  found.dropped = *scanned;
  found.total = last ? *last + 1 - found.dropped : 0;
  for (auto& index : found.matches) index -= found.dropped;
  return found;
}

}  // namespace vexa::runner
