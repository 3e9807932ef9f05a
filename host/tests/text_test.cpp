// Byte-to-text conversion: every invalid UTF-8 sequence becomes one U+FFFD
// per maximal subpart, and valid text is never altered.
#include "runner/text.hpp"

#include <gtest/gtest.h>

namespace vexa::text {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
      {"\xEF\xBF\xBD", R},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", R},
      {"a\xC3", "a" + R},  // cut short at the end
      {"\xE2\x82", R},     // one subpart, one replacement
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xF0\x9F\x98"
       "A",
       R + "A"},
      {"\xC0\xAF", R + R},                  // overlong
      {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\x80\xBF", R + R},                  // lone continuation bytes
      {"\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"\xEE\x80\x80", "\xEE\x80\x80"},          // U+E000, lead byte EE
      {"\xF3\xA0\x80\x80", "\xF3\xA0\x80\x80"},  // U+E0000, lead byte F3
      {"\xF0\x80\x80\x80", R + R + R + R},       // overlong four-byte form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(Utf8, EveryLeadByteRangeIsReadAsItsOwnLength) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"\xEE\x80\x80", "\xEE\x80\x80"},          // U+E000, led by EE
      {"\xF3\xA0\x80\x80", "\xF3\xA0\x80\x80"},  // U+E0000, led by F3
      {"\xF0\x80\x80\x80", R + R + R + R},       // overlong four-byte form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(PlainText, EscapeSequencesAndControlsAreRemoved) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"plain\ttab", "plain\ttab"},
      {"\x1b[1;31mred\x1b[0m end", "red end"},
      {"\x1b[38;2;255;0;0mtrue colour\x1b[K", "true colour"},
      {"\x1b]0;title\x07text", "text"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1b(Bcharset \x1b"
       "7saved",
       "charset saved"},
      {"\xC2\x9B"
       "32mC1 CSI\xC2\x85",
       "C1 CSI"},
      {"cr\rbell\a\x7F", "crbell"},
      {"é\x1b", "é"},                  // a lone ESC at the end
      {"a\x1b\xC3\xA9", "a\xC3\xA9"},  // ESC before a character keeps the character whole
      {"\x1b[31", ""},                 // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::string scratch;
    const std::string_view plain = plain_text(c.text, scratch);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(plain.data() == c.text.data(), c.text == c.plain) << "copied only when changed";
  }
}

}  // namespace
}  // namespace vexa::text
