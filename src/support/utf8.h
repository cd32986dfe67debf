// Turning bytes that should be UTF-8 (file names, device names) into valid UTF-8 text.
//
//   std::string shown = utf8_lossy(path.native());   // each bad sequence becomes U+FFFD
//
// A bad sequence is replaced as one unit: the longest start of a well-formed
// sequence, or else a single byte, gives one U+FFFD.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace app_lib::support {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace app_lib::support
