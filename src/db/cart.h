// Row records of the cart wall: banks and their pads.
// DbCartPad arrives from the page as JSON (camelCase keys, every key required,
// or the thirteen values as an array); it has no JSON writer.
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "support/json_value.h"

namespace app_lib::db {

struct DbCartBank {
  std::string id;
  std::string name;
  std::int64_t sort_order = 0;

  bool operator==(const DbCartBank&) const = default;
};

struct DbCartPad {
  std::string id;
  std::string bank_id;
  std::string title;
  std::string file_path;
  double duration_secs = 0.0;
  std::string color_hex;
  std::string category;
  std::string keyboard_shortcut;
  std::int64_t fade_in_ms = 0;
  std::int64_t fade_out_ms = 0;
  bool is_loop = false;
  double gain = 1.0;
  std::int64_t sort_order = 0;

  bool operator==(const DbCartPad&) const = default;

  static std::expected<DbCartPad, std::string> read_json(const support::Json& j);
};

}  // namespace app_lib::db
