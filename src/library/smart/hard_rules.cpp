/*
 * Builds the WHERE text and the bound values for one rule group. CandidateFilter::of_group passes
 * each usable hard condition to clause_of, which looks up the column and its kind and hands over
 * to the builder for that kind. The builder returns a Clause, and of_group joins the texts and
 * appends the values in the same order. An unreadable number or a refused operator is an error
 * that ends the whole group at once. Nothing is kept between calls.
 */
#include "library/smart/hard_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "support/json_text.h"
#include "support/text.h"

namespace app_lib::library::smart {
namespace {

enum class Kind { Column, JsonArray, AddedAt, Explicit, Category };

// Explicit and Category conditions write their column into the SQL themselves, so for those two
// kinds the name is not read.
struct Column {
  const char* name;
  Kind kind;
};

// The one place a field becomes SQL: a fixed column name per field, never the user's text.
Column column_of(RuleField field) {
  switch (field) {
    case RuleField::Title:
      return {"title", Kind::Column};
    case RuleField::Artist:
      return {"artist", Kind::Column};
    case RuleField::Album:
      return {"album", Kind::Column};
    case RuleField::Year:
      return {"year", Kind::Column};
    case RuleField::DurationSecs:
      return {"duration_secs", Kind::Column};
    case RuleField::Bpm:
      return {"bpm", Kind::Column};
    case RuleField::MusicalKey:
      return {"musical_key", Kind::Column};
    case RuleField::Energy:
      return {"energy", Kind::Column};
    case RuleField::Genres:
      return {"genres_json", Kind::JsonArray};
    case RuleField::MoodTags:
      return {"mood_tags_json", Kind::JsonArray};
    case RuleField::CustomTags:
      return {"custom_tags_json", Kind::JsonArray};
    case RuleField::AddedAtDays:
      return {"added_at", Kind::AddedAt};
    case RuleField::Explicit:
      return {"explicit", Kind::Explicit};
    case RuleField::Category:
      return {"path", Kind::Category};
  }
  return {"title", Kind::Column};
}

constexpr std::int64_t kDayMs = 86'400'000;

// now_ms minus n days, floored at 0; a negative or not-a-number product counts as 0.
std::int64_t cutoff(std::int64_t now_ms, double days) {
  // With now_ms at 1'000'000'000 and 2 days, the span is 172'800'000 and the result 827'200'000.
  double product = days * static_cast<double>(kDayMs);
  std::uint64_t span = 0;
  // The literal rounds to 2^64 as a double, and casting a double that large to a 64-bit integer is
  // undefined, so big products are capped first. Not-a-number fails both tests and leaves span at
  // 0.
  if (product >= 18446744073709551615.0)
    span = std::numeric_limits<std::uint64_t>::max();
  else if (product > 0)
    span = static_cast<std::uint64_t>(product);
  auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0));
  // The comparison comes before the subtraction because an unsigned result below zero would wrap
  // to a huge time.
  return static_cast<std::int64_t>(span >= now ? 0 : now - span);
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

// sql holds exactly as many "?" marks as params has values, in the same order. Every builder must
// keep to this, since of_group only strings the parts together.
struct Clause {
  std::string sql;
  std::vector<SqlParam> params;
};

std::expected<Clause, std::string> column_clause(const char* c, RuleOperator op, const RuleCondition& cond) {
  const std::string& v = cond.value;
  auto pieces = [&] {
    std::vector<SqlParam> out;
    for (auto& p : build_array_condition(v)) out.emplace_back(std::move(p));
    return out;
  };
  auto number = [](std::string_view text) -> std::expected<double, std::string> {
    if (auto n = read_number(text)) return *n;
    return std::unexpected(std::string("Invalid numeric value"));
  };
  switch (op) {
    case RuleOperator::Contains:
      return Clause{fmt::format("{} LIKE ?", c), {fmt::format("%{}%", v)}};
    case RuleOperator::NotContains:
      // In SQL a comparison with NULL is neither true nor false, so without the IS NULL test
      // tracks with no value would drop out of a negative condition. The outer parentheses keep
      // the OR in one piece when clauses are joined with AND.
      return Clause{fmt::format("({0} IS NULL OR {0} NOT LIKE ?)", c), {fmt::format("%{}%", v)}};
    case RuleOperator::Is:
      return Clause{fmt::format("{} = ?", c), {v}};
    case RuleOperator::IsNot:
      return Clause{fmt::format("({0} IS NULL OR {0} != ?)", c), {v}};
    case RuleOperator::IsOneOf: {
      auto p = pieces();
      // Braced initialisers are evaluated left to right, so p.size() is read before p is moved
      // away.
      return Clause{fmt::format("{} IN ({})", c, placeholders(p.size())), std::move(p)};
    }
    case RuleOperator::IsNotOneOf: {
      auto p = pieces();
      return Clause{fmt::format("({0} IS NULL OR {0} NOT IN ({1}))", c, placeholders(p.size())), std::move(p)};
    }
    case RuleOperator::GreaterThan:
    case RuleOperator::LessThan: {
      auto n = number(v);
      if (!n) return std::unexpected(n.error());
      return Clause{fmt::format("{} {} ?", c, op == RuleOperator::GreaterThan ? ">" : "<"), {*n}};
    }
    case RuleOperator::Between: {
      auto lo = number(v);
      if (!lo) return std::unexpected(lo.error());
      // A missing second value counts as 0, so 120 alone means 0 to 120.
      auto hi = number(cond.value2.value_or("0"));
      if (!hi) return std::unexpected(hi.error());
      // BETWEEN matches nothing when its first bound is the larger, so 130 and 120 are bound as
      // 120 and 130.
      return Clause{fmt::format("{} BETWEEN ? AND ?", c), {std::min(*lo, *hi), std::max(*lo, *hi)}};
    }
  }
  return std::unexpected(std::string("Unsupported operator"));
}

// Whole array elements are compared, even for Contains: "rock, pop" matches a track with an
// element equal to rock or to pop, but not one whose only element is "pop rock". The three
// positive operators therefore mean the same here, and so do the three negative ones.
std::expected<Clause, std::string> array_clause(const char* c, RuleOperator op, const RuleCondition& cond) {
  std::vector<SqlParam> params;
  for (auto& p : build_array_condition(cond.value)) params.emplace_back(std::move(p));
  auto list = placeholders(params.size());
  switch (op) {
    case RuleOperator::Contains:
    case RuleOperator::Is:
    case RuleOperator::IsOneOf:
      return Clause{fmt::format("EXISTS (SELECT 1 FROM json_each({}) WHERE value IN ({}))", c, list),
                    std::move(params)};
    case RuleOperator::NotContains:
    case RuleOperator::IsNot:
    case RuleOperator::IsNotOneOf:
      // json_each gives no rows for NULL, so a track without the array passes this test.
      return Clause{fmt::format("NOT EXISTS (SELECT 1 FROM json_each({}) WHERE value IN ({}))", c, list),
                    std::move(params)};
    default:
      return std::unexpected(std::string("Unsupported operator for array field"));
  }
}

std::expected<Clause, std::string> added_at_clause(const char* c, RuleOperator op, const RuleCondition& cond,
                                                   std::int64_t now_ms) {
  auto days = [](std::string_view text) -> std::expected<double, std::string> {
    if (auto n = read_number(text)) return *n;
    return std::unexpected(std::string("Invalid day count"));
  };
  if (op != RuleOperator::GreaterThan && op != RuleOperator::LessThan && op != RuleOperator::Between)
    return std::unexpected(std::string("Unsupported operator for AddedAtDays"));
  auto first = days(cond.value);
  if (!first) return std::unexpected(first.error());
  std::int64_t at = cutoff(now_ms, *first);
  if (op == RuleOperator::GreaterThan) return Clause{fmt::format("{} < ?", c), {at}};  // added more than V days ago
  if (op == RuleOperator::LessThan) return Clause{fmt::format("{} >= ?", c), {at}};    // within the last V days
  auto second = days(cond.value2.value_or("0"));
  if (!second) return std::unexpected(second.error());
  std::int64_t other = cutoff(now_ms, *second);
  // More days means an earlier time: 7 and 30 days give their cutoffs in falling order, and min
  // and max put them right for BETWEEN.
  return Clause{fmt::format("{} BETWEEN ? AND ?", c), {std::min(at, other), std::max(at, other)}};
}

// The folders come from value2; value only has to be non-blank, or of_group leaves the condition
// out.
Clause category_clause(RuleOperator op, const RuleCondition& cond) {
  auto folders = category_folders(cond.value2);
  if (folders.empty()) return Clause{"(1=0)", {}};  // no folder: the condition matches nothing
  Clause out;
  std::string list;
  for (auto& folder : folders) {
    list += list.empty() ? "path LIKE ?" : " OR path LIKE ?";
    out.params.emplace_back(folder + "%");
  }
  out.sql = op == RuleOperator::IsNot ? fmt::format("NOT ({})", list) : fmt::format("({})", list);
  return out;
}

std::expected<Clause, std::string> clause_of(const RuleCondition& cond, std::int64_t now_ms) {
  Column col = column_of(cond.field);
  switch (col.kind) {
    case Kind::Column:
      return column_clause(col.name, cond.op, cond);
    case Kind::JsonArray:
      return array_clause(col.name, cond.op, cond);
    case Kind::AddedAt:
      return added_at_clause(col.name, cond.op, cond, now_ms);
    case Kind::Explicit: {
      // The operator is not looked at: "isNot true" selects explicit tracks like "is true".
      std::string lower = cond.value;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
      // Any text other than "true" in upper or lower case, "yes" included, selects the tracks
      // whose column is 0.
      return Clause{"explicit = ?", {std::int64_t{lower == "true" ? 1 : 0}}};
    }
    case Kind::Category:
      return category_clause(cond.op, cond);
  }
  return std::unexpected(std::string("Unsupported field"));
}

}  // namespace

// "rock,,pop" gives three pieces with an empty one in the middle, and an empty text gives one
// empty piece, so an IN list built from the result has at least one placeholder.
std::vector<std::string> build_array_condition(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    out.push_back(support::trim(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::optional<double> read_number(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped here. A second sign is refused, since
  // "+-5" would otherwise read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Leftover text, as in "12 bpm", is refused. A number out of range, such as "1e999", still has
  // its whole text consumed and so gets past this test to the next one.
  if (end != text.data() + text.size()) return std::nullopt;
  // Out of range saturates (to infinity, or towards zero) as the usual text-to-float reading does.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return out;
}

std::vector<std::string> category_folders(const std::optional<std::string>& value2) {
  std::vector<std::string> out;
  if (!value2) return out;
  auto parsed = support::parse_json_text(*value2);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};  // not an array of texts: no folder at all
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<CandidateFilter, std::string> CandidateFilter::of_group(const RuleGroup& group, std::int64_t now_ms) {
  CandidateFilter filter;
  std::vector<std::string> clauses;
  for (const auto& cond : group.conditions) {
    if (cond.mode != ConditionMode::Hard || support::is_blank(cond.value)) continue;
    auto clause = clause_of(cond, now_ms);
    if (!clause) return std::unexpected(clause.error());
    clauses.push_back(std::move(clause->sql));
    for (auto& p : clause->params) filter.params_.push_back(std::move(p));
  }
  // Without this return a group with no usable hard condition would yield " WHERE ()", which is
  // not valid SQL.
  if (clauses.empty()) return filter;
  std::string joined;
  const char* glue = group.logic == GroupLogic::And ? " AND " : " OR ";
  for (std::size_t i = 0; i < clauses.size(); ++i) joined += (i ? glue : "") + clauses[i];
  filter.where_ = fmt::format(" WHERE ({})", joined);
  return filter;
}

}  // namespace app_lib::library::smart
