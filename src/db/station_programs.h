// Row record of a station program, also its wire record (snake_case keys;
// the camelCase spellings are accepted on reading; a key given twice fails; a text other
// than the artwork longer than 4096 bytes fails).
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/json_value.h"

namespace app_lib::db {

std::string default_program_category();  // "General"
std::string default_program_color();     // "#f97316"

struct DbStationProgram {
  std::string id;
  std::string title;
  std::string slug;
  std::string description;
  std::string host_name;
  std::optional<std::string> artwork_url;
  std::string category = default_program_category();
  std::string color = default_program_color();
  std::int64_t default_duration_mins = 60;
  bool auto_record = false;
  std::string created_at;
  std::string updated_at;

  bool operator==(const DbStationProgram&) const = default;

  static std::expected<DbStationProgram, std::string> read_json(const support::Json& j);
  support::Json to_json() const;
};

}  // namespace app_lib::db
