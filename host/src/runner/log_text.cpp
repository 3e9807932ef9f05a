/*
 * Turns a run log into plain text. each_piece walks every record through scan_file, strips escape
 * sequences, repairs invalid UTF-8, optionally adds a local time stamp, and hands each piece to a
 * writer. run_log_text collects the pieces in memory up to a byte limit, while save_run_log_text
 * streams them through replace_file.
 */
#include "runner/log_text.hpp"

#include <cstdio>
#include <ctime>
#include <optional>

#include "runner/atomic_file.hpp"
#include "runner/log_lines.hpp"
#include "runner/run_log.hpp"
#include "runner/text.hpp"

namespace vexa::runner {
namespace {

// "HH:MM:SS.mmm " in local time; the clock fields are looked up once a second.
class TimeStamps {
 public:
  std::string_view operator()(std::int64_t ms) {
    // Rounds down, so -1 ms falls in second -1 with 999 ms, not in second 0.
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != second_) {
      second_ = second;
      const auto t = static_cast<std::time_t>(second);
      std::tm local{};
      localtime_r(&t, &local);
      std::strftime(text_, sizeof text_, "%H:%M:%S", &local);
    }
    // Only the part after the eight clock characters is rewritten, so "12:34:56" plus ".789 "
    // fills exactly 13 characters.
    std::snprintf(text_ + 8, sizeof text_ - 8, ".%03d ", static_cast<int>(ms - second * 1000));
    return {text_, 13};
  }

 private:
  // No ordinary second equals this, so the first call formats the clock.
  std::int64_t second_ = INT64_MIN;
  char text_[16] = {};
};

// 1234567 as "1,234,567".
std::string with_commas(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 (seven digits), commas go before i=1 and i=4, where six and three digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Calls `write(piece)` with the plain text of the file, piece by piece; stops
// at the first piece `write` fails. Where records were dropped, the text
// starts by saying so.
template <typename Write>
Status each_piece(const std::string& path, const LogTextOptions& options, Write&& write) {
  TimeStamps stamp;
  std::string scratch;
  std::string lossy;
  std::optional<Error> failed;
  bool begun = false;
  const auto begin = [&](std::uint64_t dropped) -> Status {
    begun = true;
    // No note is written when nothing was dropped or no budget is known.
    if (dropped == 0 || !options.budgetMb) return ok();
    return write(dropped_note(dropped, *options.budgetMb) + "\n");
  };
  const auto scanned = scan_file(path, [&](std::string_view line, std::uint64_t number) {
    const auto record = parse_record_view(line);
    std::string_view text = text::plain_text(record ? record->text : line, scratch);
    // text then views lossy, which stays valid until the next record overwrites it.
    if (!text::is_utf8(text)) text = lossy = text::utf8_lossy(text);
    // The first record's number is how many records were dropped before it.
    Status wrote = begun ? ok() : begin(number);
    if (wrote && options.times && record) wrote = write(stamp(record->ms));
    if (wrote) wrote = write(text);
    if (wrote) wrote = write("\n");
    if (!wrote) failed = Error{wrote.error()};
    return !failed;
  });
  if (!scanned) return Error{scanned.error()};
  if (failed) return *failed;
  // With no records, the note comes from scan_file's answer, the oldest segment's first number.
  return begun ? ok() : begin(*scanned);
}

// "1 GB", "300 bytes": a size for a message.
std::string size_text(std::size_t bytes) {
  // Only whole gigabytes are shown in GB; anything else is shown in bytes.
  if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string dropped_note(std::uint64_t dropped, std::optional<std::uint64_t> budgetMb) {
  const std::string lines = dropped == 1 ? "line was" : with_commas(dropped) + " lines were";
  return "The first " + lines + " dropped to keep run logs within " +
         (budgetMb ? with_commas(*budgetMb) + " MB." : std::string("their budget."));
}

Result<std::string> run_log_text(const std::string& path, const LogTextOptions& options,
                                 std::size_t maxBytes) {
  std::string out;
  const auto done = each_piece(path, options, [&](std::string_view piece) -> Status {
    // Checked by subtraction so the sum cannot overflow; out never grows past maxBytes.
    if (piece.size() > maxBytes - out.size())
      return Error{"This log is too large to copy (over " + size_text(maxBytes) +
                   "): save it to a file instead"};
    out.append(piece);
    return ok();
  });
  if (!done) return Error{done.error()};
  return out;
}

Status save_run_log_text(const std::string& path, const std::string& target,
                         const LogTextOptions& options) {
  return replace_file(target, [&](const PutBytes& put) { return each_piece(path, options, put); });
}

}  // namespace vexa::runner
