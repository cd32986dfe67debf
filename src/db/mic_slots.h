// Row record of a saved input-slot configuration, also the record the page
// sends and receives (camelCase keys; "deviceName" and "url" may be missing
// or null).
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/json_value.h"

namespace app_lib::db {

struct DbMicSlotConfig {
  std::string slot_key;
  std::string label;
  std::string slot_type;
  std::optional<std::string> device_name;
  std::optional<std::string> url;
  float gain = 0.8f;
  std::int32_t sort_order = 0;

  bool operator==(const DbMicSlotConfig&) const = default;

  static std::expected<DbMicSlotConfig, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
};

}  // namespace app_lib::db
