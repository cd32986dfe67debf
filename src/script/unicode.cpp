/*
 * Decodes UTF-8 to code points, classifies characters and lower-cases text with ICU. Lower-casing
 * runs in stages: decode_utf8 replaces malformed input, the code points become UTF-16 for ICU, and
 * the result is joined back into code points and written as UTF-8.
 */
#include "script/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "support/utf8.h"

namespace app_lib::script::unicode {

// Strict decoding. The lead byte gives the length, its payload bits and the smallest value that
// length may encode; each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82,
// then 0x20AC.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0)
      len = 2, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
      len = 3, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
      len = 4, c = b & 0x07, min = 0x10000;
    // A zero length means a stray continuation byte or an impossible lead byte; the second test
    // keeps the loop below from reading past the end.
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below 0x80), values past the Unicode range and
    // surrogates.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Moves on by one byte, not by len, so a valid character right after a broken lead byte is
      // still found; a cut-off E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
  if (is_alphabetic(c)) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  // Catches numeric characters that are not alphabetic, such as 7 or ².
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view utf8) {
  // Through UTF-16, ICU's own form; lower-casing may lengthen the text (İ gives i̇).
  std::u16string wide;
  for (char32_t c : decode_utf8(utf8)) {
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      c -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  if (wide.empty()) return {};
  std::u16string lower(wide.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                           static_cast<int32_t>(wide.size()), "", &status);
  // On overflow ICU returns the length it needs, so the second call gets exactly that. The status
  // must be reset first, because ICU functions do nothing when entered with a failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.assign(static_cast<std::size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = u_strToLower(lower.data(), n, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  lower.resize(static_cast<std::size_t>(n));
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char32_t c = lower[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < lower.size()) {
      char32_t low = lower[i + 1];
      if (low >= 0xDC00 && low < 0xE000) {
        // Reverses the split above: 0xD83D and 0xDE00 give 0x1F600 again; the extra step skips the
        // low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    support::append_utf8(out, c);
  }
  return out;
}

}  // namespace app_lib::script::unicode
