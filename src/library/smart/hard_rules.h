// A rule group's hard conditions as the filter of the library's candidate query.
// The SQL text holds only fixed column names, fixed clause forms and "?"
// placeholders; every value the user gave is a bound parameter, in placeholder order.
//
//   auto filter = CandidateFilter::of_group(group, unix_millis_now());
//   if (!filter) return std::unexpected(filter.error());   // "Invalid numeric value", ...
//   filter->where();   // " WHERE (artist LIKE ? AND bpm BETWEEN ? AND ?)" or ""
//   filter->params();  // {"%ab%", 120.0, 130.0}
//
// Thread contract: pure values and functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/smart/records.h"

namespace app_lib::library::smart {

using SqlParam = std::variant<std::int64_t, double, std::string>;

// One candidate row of the query, in column order.
struct SmartTrackResult {
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  double duration_secs = 0.0;
  std::optional<float> bpm;
  std::optional<std::string> musical_key;
  std::optional<double> loudness_lufs;
  std::optional<std::int64_t> energy;
};

class CandidateFilter {
 public:
  // The clauses of the group's hard conditions whose value is not blank, joined by
  // the group's logic. `now_ms` is the clock the day counts of "addedAtDays" use.
  static std::expected<CandidateFilter, std::string> of_group(const RuleGroup& group, std::int64_t now_ms);

  // Empty (every track is a candidate) or " WHERE (...)".
  const std::string& where() const { return where_; }
  const std::vector<SqlParam>& params() const { return params_; }

 private:
  CandidateFilter() = default;
  std::string where_;
  std::vector<SqlParam> params_;
};

// The pieces of a comma-separated value, each trimmed; empty pieces stay.
std::vector<std::string> build_array_condition(std::string_view value);

// The whole text as a 64-bit float (an optional leading "+"; no white space).
std::optional<double> read_number(std::string_view text);

// The folder paths of a "category" value2: a JSON array of texts, else none.
std::vector<std::string> category_folders(const std::optional<std::string>& value2);

}  // namespace app_lib::library::smart
