// Row record of a smart playlist definition. The two JSON columns are kept
// as given; the smart playlist engine reads them. No JSON form.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app_lib::db {

struct DbSmartPlaylist {
  std::string id;
  std::string name;
  std::string description;
  std::string rules_json = "[]";
  std::string rule_mode = "rules";  // "rules" or "script"
  std::optional<std::string> script_id;
  std::string behaviour_json = "{}";
  std::optional<std::string> fallback_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const DbSmartPlaylist&) const = default;
};

}  // namespace app_lib::db
