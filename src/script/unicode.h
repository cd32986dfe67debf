// The few Unicode facts the script language needs, over ICU's character database.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace app_lib::script::unicode {

// Scalar values of UTF-8 text; each byte of a malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

bool is_alphabetic(char32_t c);
bool is_alphanumeric(char32_t c);  // alphabetic or a numeric character (Nd, Nl, No)

// Full Unicode lower-casing (one character may become several; a final sigma is
// written as such); malformed UTF-8 bytes become U+FFFD first.
std::string to_lower(std::string_view utf8);

}  // namespace app_lib::script::unicode
