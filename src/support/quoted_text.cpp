/*
 * Turns arbitrary bytes into a quoted, escaped form for messages. quoted_text walks the input one
 * scalar at a time: scalar_at decodes it, a switch handles the characters with short escapes, and
 * is_printable decides whether the rest is copied as UTF-8 or spelled out by escaped_hex.
 */
#include "support/quoted_text.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "support/utf8.h"

namespace app_lib::support {
namespace {

// The scalar value at `at` and the bytes it takes; a byte that starts no well-formed
// sequence stands for U+FFFD on its own.
std::pair<char32_t, std::size_t> scalar_at(std::string_view s, std::size_t at) {
  const std::size_t len = utf8_sequence_length(s, at);
  if (len == 0) return {0xFFFD, 1};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  if (len == 1) return {byte(0), 1};
  // The mask strips the length bits from the lead byte, and each further byte adds six bits: C3 A9
  // gives 3, then (3 << 6) | 0x29 = U+00E9.
  char32_t c = byte(0) & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return {c, len};
}

}  // namespace

std::string escaped_hex(char32_t c) {
  return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

bool is_printable(char32_t c) {
  // Tested first because the plain space is itself a U_SPACE_SEPARATOR; a no-break space goes on
  // to the switch and is refused.
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return false;
    default:
      return true;
  }
}

std::string quoted_text(std::string_view utf8) {
  std::string out = "\"";
  // The header needs no step: scalar_at reports at least one byte, so the walk moves on even over
  // malformed input.
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [c, len] = scalar_at(utf8, at);
    at += len;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_printable(c))
          append_utf8(out, c);
        else
          out += escaped_hex(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace app_lib::support
