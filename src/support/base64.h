// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks): cover pictures
// travelling as data URLs, the credentials of HTTP basic authentication.
//
//   std::string text = base64_encode(bytes);
//   auto bytes = base64_decode(text);   // nothing for text that is not canonical Base64
//
// Thread contract: pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app_lib::support {

std::string base64_encode(std::string_view bytes);
// Canonical padded Base64 only: wrong length, a foreign character, misplaced
// padding or non-zero trailing bits give nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace app_lib::support
