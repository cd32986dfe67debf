/*
 * Turns smart playlist records into JSON and back, and maps them to database rows. Each JSON
 * record has one generic lambda listing its keys beside its members; read_record and write_record
 * are both handed that lambda, so a key added there reaches whichever directions the record
 * supports. Enum members pass through text tables matched by position. db_to_sp and sp_to_db copy
 * plain columns directly and keep the rule groups and the behaviour as JSON text in two columns.
 */
#include "library/smart/records.h"

#include <array>

#include "support/json_record.h"
#include "support/json_variant.h"

namespace app_lib::library::smart {

using support::enum_text;
using support::read_record;
using support::write_record;

namespace {

// Must stay in the order of RuleField, since enum_text gets nothing but this array to pair with
// the enum: index 5, "durationSecs", belongs to DurationSecs, whose value is 5. A new enumerator
// needs its text at the same position.
constexpr std::array<std::string_view, 14> kFields{"title",        "artist",      "album",      "genres",     "year",
                                                   "durationSecs", "addedAtDays", "bpm",        "musicalKey", "energy",
                                                   "moodTags",     "explicit",    "customTags", "category"};
// Same order as RuleOperator, from "contains" at 0 for Contains to "between" at 8 for Between.
constexpr std::array<std::string_view, 9> kOperators{"contains",   "notContains", "is",       "isNot",  "isOneOf",
                                                     "isNotOneOf", "greaterThan", "lessThan", "between"};
constexpr std::array<std::string_view, 2> kRuleModes{"rules", "script"};
constexpr std::array<std::string_view, 2> kConditionModes{"hard", "soft"};
constexpr std::array<std::string_view, 2> kLogics{"and", "or"};

// The key lists in written order, for reading and writing alike.
constexpr auto kConditionFields = [](auto& c, auto& f) {
  f.required_with("field", c.field, enum_text<RuleField>(kFields));
  f.required_with("operator", c.op, enum_text<RuleOperator>(kOperators));
  f.required("value", c.value);
  f.field("value2", c.value2);
  f.required_with("mode", c.mode, enum_text<ConditionMode>(kConditionModes));
  f.field("weight", c.weight);
};

constexpr auto kGroupFields = [](auto& g, auto& f) {
  f.required_with("logic", g.logic, enum_text<GroupLogic>(kLogics));
  f.required("conditions", g.conditions);
  f.field("count", g.count);
};

constexpr auto kBehaviourFields = [](auto& b, auto& f) {
  f.field("trackRepeatMins", b.track_repeat_mins);
  f.field("artistRepeatMins", b.artist_repeat_mins);
  f.required("preferHarmonic", b.prefer_harmonic);
};

// A whole smart playlist and its summary share one key list: the summary is the same
// record without the rules and the behaviour, which it does not carry.
constexpr auto kPlaylistFields = [](auto& s, auto& f) {
  f.required("id", s.id);
  f.required("name", s.name);
  f.required("description", s.description);
  f.required("isStandby", s.is_standby);
  f.required_with("ruleMode", s.rule_mode, enum_text<RuleMode>(kRuleModes));
  // The requires test drops this line when s is a SmartPlaylistSummary; a plain if would still
  // have to compile s.rule_groups and fail. It stays between ruleMode and scriptId because the
  // list order is the written key order.
  if constexpr (requires { s.rule_groups; }) f.required("ruleGroups", s.rule_groups);
  f.field("scriptId", s.script_id);
  if constexpr (requires { s.behaviour; }) f.required("behaviour", s.behaviour);
  f.field("fallbackId", s.fallback_id);
  f.required("createdAt", s.created_at);
  f.required("updatedAt", s.updated_at);
};

// Leaves out id, isStandby and the two times, so a payload has no way to set them;
// SmartPlaylistEngine::update keeps or renews them itself.
constexpr auto kUpdateFields = [](auto& u, auto& f) {
  f.required("name", u.name);
  f.required("description", u.description);
  f.required_with("ruleMode", u.rule_mode, enum_text<RuleMode>(kRuleModes));
  f.required("ruleGroups", u.rule_groups);
  f.field("scriptId", u.script_id);
  f.required("behaviour", u.behaviour);
  f.field("fallbackId", u.fallback_id);
};

// Compact text of a value; empty when it cannot be written (text that is not UTF-8).
std::string compact(const Json& j) {
  // Any exception from the dump ends here, so text that cannot be written does not stop sp_to_db
  // from returning a row.
  try {
    return support::dump_json_text(j);
  } catch (...) {
    return "";
  }
}

// Gives a bare array, matching the std::vector<RuleGroup> that db_to_sp reads from the column.
Json groups_json(const std::vector<RuleGroup>& groups) {
  return support::write_json(groups);
}

}  // namespace

std::expected<RuleCondition, std::string> RuleCondition::read_json(const Json& j) {
  return read_record<RuleCondition>(j, "struct RuleCondition", kConditionFields);
}
Json RuleCondition::to_json() const {
  return write_record(*this, kConditionFields);
}

std::expected<RuleGroup, std::string> RuleGroup::read_json(const Json& j) {
  return read_record<RuleGroup>(j, "struct RuleGroup", kGroupFields);
}
Json RuleGroup::to_json() const {
  return write_record(*this, kGroupFields);
}

std::expected<PlaybackBehaviour, std::string> PlaybackBehaviour::read_json(const Json& j) {
  return read_record<PlaybackBehaviour>(j, "struct PlaybackBehaviour", kBehaviourFields);
}
Json PlaybackBehaviour::to_json() const {
  return write_record(*this, kBehaviourFields);
}

Json SmartPlaylist::to_json() const {
  return write_record(*this, kPlaylistFields);
}

SmartPlaylistSummary SmartPlaylistSummary::of(const SmartPlaylist& sp) {
  // Filled by position, so the order must follow the member declarations. Swapping script_id with
  // fallback_id, or created_at with updated_at, would still compile.
  return {sp.id,        sp.name,        sp.description, sp.is_standby, sp.rule_mode,
          sp.script_id, sp.fallback_id, sp.created_at,  sp.updated_at};
}
Json SmartPlaylistSummary::to_json() const {
  return write_record(*this, kPlaylistFields);
}

std::expected<SmartPlaylistUpdate, std::string> SmartPlaylistUpdate::read_json(const Json& j) {
  return read_record<SmartPlaylistUpdate>(j, "struct SmartPlaylistUpdate", kUpdateFields);
}

// is_standby has no column and keeps its default of false.
SmartPlaylist db_to_sp(const db::DbSmartPlaylist& row) {
  SmartPlaylist sp;
  sp.id = row.id;
  sp.name = row.name;
  sp.description = row.description;
  sp.rule_mode = row.rule_mode == "script" ? RuleMode::Script : RuleMode::Rules;
  // The two JSON columns are read independently: unreadable rules leave sp.rule_groups empty while
  // a readable behaviour still loads, and the other way round.
  if (auto groups = support::read_json_text<std::vector<RuleGroup>>(row.rules_json))
    sp.rule_groups = std::move(*groups);
  if (auto behaviour = support::read_json_text<PlaybackBehaviour>(row.behaviour_json)) sp.behaviour = *behaviour;
  sp.script_id = row.script_id;
  sp.fallback_id = row.fallback_id;
  // Conversion between signed and unsigned 64-bit wraps, so sp_to_db restores the same column
  // value. A stored -1 becomes 18446744073709551615 here and -1 again on the way back.
  sp.created_at = static_cast<std::uint64_t>(row.created_at);
  sp.updated_at = static_cast<std::uint64_t>(row.updated_at);
  return sp;
}

db::DbSmartPlaylist sp_to_db(const SmartPlaylist& sp) {
  db::DbSmartPlaylist row;
  row.id = sp.id;
  row.name = sp.name;
  row.description = sp.description;
  row.rules_json = compact(groups_json(sp.rule_groups));
  // "script" must match the text that db_to_sp compares with exactly; any other spelling would
  // load as Rules.
  row.rule_mode = sp.rule_mode == RuleMode::Script ? "script" : "rules";
  row.script_id = sp.script_id;
  row.behaviour_json = compact(sp.behaviour.to_json());
  row.fallback_id = sp.fallback_id;
  row.created_at = static_cast<std::int64_t>(sp.created_at);
  row.updated_at = static_cast<std::int64_t>(sp.updated_at);
  return row;
}

}  // namespace app_lib::library::smart
