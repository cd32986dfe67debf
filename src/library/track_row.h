// Reading LibraryTrack rows: the one column list every track query selects and
// the converter from a stepped statement. Internal to the library.
// Thread contract: called under the library mutex.
#pragma once

#include <expected>
#include <string>

#include "db/statement.h"
#include "library/track_records.h"

namespace app_lib::library {

// The 19 columns in record order, each qualified with `prefix` ("" or "t.").
std::string track_columns(std::string_view prefix);

// A value of the wrong storage class fails the whole read.
std::expected<LibraryTrack, std::string> read_track_row(const db::Statement& st);

// Compact JSON array of strings.
std::string json_string_array(const std::vector<std::string>& items);

}  // namespace app_lib::library
