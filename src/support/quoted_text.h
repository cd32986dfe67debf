// Values written into messages and log lines the way a reader can tell them apart: in
// double quotes, with backslash escapes for what would not show as itself.
//
//   quoted_text("say \"hi\"\n")      // "\"say \\\"hi\\\"\\n\""
//   quoted_text("/music/a\x07.mp3")  // "\"/music/a\\u{7}.mp3\""
//
// Escapes: \" \\ \n \t \r \0, and \u{hex} for any other character that does not
// print; each byte of a malformed UTF-8 sequence counts as U+FFFD.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace app_lib::support {

std::string quoted_text(std::string_view utf8);

// Shown as itself in a message: not a control, format, private-use, unassigned,
// separator (the plain space aside) or combining character.
bool is_printable(char32_t c);

// The escape of one character: "\u{7}".
std::string escaped_hex(char32_t c);

}  // namespace app_lib::support
