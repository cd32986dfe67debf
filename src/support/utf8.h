// Checking bytes that should be UTF-8 (file names, device names, stored text) and
// turning them into valid UTF-8 text. The one definition of "well-formed" for every layer.
//
//   if (is_valid_utf8(stem)) title = stem;
//   std::string shown = utf8_lossy(path.native());   // each bad sequence becomes U+FFFD
//   std::size_t n = utf8_sequence_length(text, at);  // 0: no well-formed sequence starts there
//   append_utf8(out, U'\u00e9');                     // "\xC3\xA9"
//
// A bad sequence is replaced as one unit: the longest start of a well-formed
// sequence, or else a single byte, gives one U+FFFD.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app_lib::support {

bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed sequence that starts at `at` (1 to 4), or 0 when the
// bytes there start none (a bad lead or continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short by the end).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);
std::string utf8_lossy(std::string_view bytes);
// Appends the UTF-8 form of one scalar value (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

}  // namespace app_lib::support
