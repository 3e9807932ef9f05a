// Byte-to-text helpers shared by the process runner and the file services.
#pragma once

#include <string>
#include <string_view>

namespace vexa::text {

// Returns the bytes as UTF-8, each invalid sequence (maximal subpart) replaced
// by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The text without its escape sequences (colours, cursor moves, titles and
// the like, started by ESC or by their 8-bit introducers) and without control
// characters other than tab. Answers `text` itself, uncopied, when there is
// nothing to remove, else the plain text written into `scratch`.
std::string_view plain_text(std::string_view text, std::string& scratch);

// Drops every carriage return and line feed at the end of a line.
std::string_view trim_line_end(std::string_view line);

}  // namespace vexa::text
