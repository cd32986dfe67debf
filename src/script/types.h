// The one failure of the script language: a message and, where known, the 1-based line.
//
//   ScriptError{"Unterminated string literal", 3}.to_json()  // {"message":"...","line":3}
//
// Thread contract: a plain value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/json_record.h"

namespace app_lib::script {

struct ScriptError {
  std::string message;
  std::optional<std::size_t> line;

  support::Json to_json() const { return support::RecordWriter().field("message", message).field("line", line).done(); }
  bool operator==(const ScriptError&) const = default;
};

}  // namespace app_lib::script
