// Row record of a saved broadcast profile. The configuration text is kept as
// given and never parsed here. Written to the page with camelCase keys.
// Thread contract: plain values.
#pragma once

#include <string>

#include "support/json_value.h"

namespace app_lib::db {

struct DbBroadcastProfile {
  std::string id;
  std::string name;
  std::string config_json;
  bool is_active = false;

  bool operator==(const DbBroadcastProfile&) const = default;

  support::Json to_json() const;
};

}  // namespace app_lib::db
