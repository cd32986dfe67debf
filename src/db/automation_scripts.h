// Row record of a stored automation script. No JSON form; the script
// commands build their own records from it.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <string>

namespace app_lib::db {

struct DbAutomationScript {
  std::string id;
  std::string name;
  std::string description;
  std::string source;
  std::int64_t created_at = 0;  // milliseconds since the epoch
  std::int64_t updated_at = 0;

  bool operator==(const DbAutomationScript&) const = default;
};

}  // namespace app_lib::db
