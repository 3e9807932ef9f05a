#include "runner/text.hpp"

namespace vexa::text {
namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or, when it is
// invalid, minus the length of its maximal subpart (at least one byte).
long sequence_at(std::string_view bytes, size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return -1;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= bytes.size()) return -static_cast<long>(j - i);
    const auto c = static_cast<unsigned char>(bytes[j]);
    if (c < lo || c > hi) return -static_cast<long>(j - i);
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII in one step: most output is plain ASCII.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) break;
    const long n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.data() + i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const long n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace vexa::text

namespace vexa::text {
namespace {

constexpr unsigned char kEsc = 0x1B;

// The 8-bit control (U+0080 to U+009F) encoded at bytes[i], or 0.
unsigned char c1_at(std::string_view bytes, size_t i) {
  if (static_cast<unsigned char>(bytes[i]) != 0xC2 || i + 1 >= bytes.size()) return 0;
  const auto next = static_cast<unsigned char>(bytes[i + 1]);
  return next >= 0x80 && next <= 0x9F ? next : 0;
}

bool special_at(std::string_view bytes, size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  return (b < 0x20 && b != '\t') || b == 0x7F || c1_at(bytes, i) != 0;
}

// Where a control sequence whose parameters start at `i` ends: parameter and
// intermediate bytes, then one final byte. A byte that fits none ends it.
size_t skip_csi(std::string_view bytes, size_t i) {
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
  return i < bytes.size() && bytes[i] >= 0x40 && bytes[i] <= 0x7E ? i + 1 : i;
}

// Where a string (a title, a device control) whose body starts at `i` ends:
// after BEL or the string terminator (ESC \ or its 8-bit form), or at the end.
size_t skip_string(std::string_view bytes, size_t i) {
  for (; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') return i + 1;
    if (static_cast<unsigned char>(bytes[i]) == kEsc && i + 1 < bytes.size() &&
        bytes[i + 1] == '\\')
      return i + 2;
    if (c1_at(bytes, i) == 0x9C) return i + 2;
  }
  return i;
}

}  // namespace

std::string_view plain_text(std::string_view text, std::string& scratch) {
  size_t i = 0;
  while (i < text.size() && !special_at(text, i)) ++i;
  if (i == text.size()) return text;
  scratch.assign(text.substr(0, i));
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (const unsigned char c1 = c1_at(text, i)) {
      i += 2;
      if (c1 == 0x9B)
        i = skip_csi(text, i);
      else if (c1 == 0x90 || c1 == 0x98 || c1 == 0x9D || c1 == 0x9E || c1 == 0x9F)
        i = skip_string(text, i);
    } else if (b == kEsc) {
      ++i;
      // A lone ESC goes; what follows stays unless it can continue a sequence.
      if (i == text.size() || text[i] < 0x20 || text[i] > 0x7E) continue;
      const char kind = text[i++];
      if (kind == '[') {
        i = skip_csi(text, i);
      } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        i = skip_string(text, i);
      } else if (kind >= 0x20 && kind <= 0x2F) {  // intermediates, then a final byte
        while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
        if (i < text.size() && text[i] >= 0x30 && text[i] <= 0x7E) ++i;
      }
    } else if ((b < 0x20 && b != '\t') || b == 0x7F) {
      ++i;
    } else {
      scratch += text[i++];
    }
  }
  return scratch;
}

}  // namespace vexa::text
