// Reading and writing JSON text for stored records.
//
//   auto value = parse_json_text(stored);        // expected<Json, std::string>
//   if (!value) return std::unexpected(value.error());
//       // "duplicate field `theme` at line 1 column 28"
//       // "trailing characters at line 1 column 3"
//       // "expected `:` at line 2 column 9"
//   std::string text = dump_json_text(record);   // compact, keys in insertion order
//
// The parser takes exactly one JSON value with optional white space (space, tab,
// line feed, carriage return) around it. Unlike nlohmann's parser it refuses a key
// given twice in any object, reports where a fault is (line and column, both
// counted from 1, the column in bytes), refuses text that is not valid UTF-8 and
// stops at a nesting depth of 128 instead of exhausting the stack.
// Numbers keep their written kind: a whole number without fraction or exponent
// becomes an integer (signed when negative, otherwise unsigned; beyond 64 bits a
// float), anything else a float; a float beyond the double range is refused.
// Thread contract: pure functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::support {

inline constexpr int kJsonMaxDepth = 128;

std::expected<Json, std::string> parse_json_text(std::string_view text);

// Compact text (no spaces or line breaks). Never throws: a string holding invalid
// UTF-8 (only possible for values built in C++) is written with U+FFFD in its place.
std::string dump_json_text(const Json& value);

}  // namespace app_lib::support
