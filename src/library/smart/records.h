// Smart playlist definitions and their JSON forms (camelCase keys, written in the
// order below, absent optionals as null), and the mapping to the `smart_playlists` row.
//
//   auto update = read_json<SmartPlaylistUpdate>(args);  // "missing field `behaviour`"
//   SmartPlaylist sp = db_to_sp(row);                    // unreadable JSON columns fall back
//   db::DbSmartPlaylist row = sp_to_db(sp);
//
// Thread contract: plain values and pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/smart_playlists.h"
#include "support/json_value.h"

namespace app_lib::library::smart {

using support::Json;

enum class RuleField {
  Title,
  Artist,
  Album,
  Genres,
  Year,
  DurationSecs,
  AddedAtDays,
  Bpm,
  MusicalKey,
  Energy,
  MoodTags,
  Explicit,
  CustomTags,
  Category,
};

enum class RuleOperator { Contains, NotContains, Is, IsNot, IsOneOf, IsNotOneOf, GreaterThan, LessThan, Between };
enum class RuleMode { Rules, Script };
enum class ConditionMode { Hard, Soft };
enum class GroupLogic { And, Or };

struct RuleCondition {
  RuleField field = RuleField::Title;
  RuleOperator op = RuleOperator::Contains;  // key "operator"
  std::string value;
  std::optional<std::string> value2;  // upper bound of "between"; folder list of "category"
  ConditionMode mode = ConditionMode::Hard;
  double weight = 1.0;

  static std::expected<RuleCondition, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const RuleCondition&) const = default;
};

struct RuleGroup {
  GroupLogic logic = GroupLogic::And;
  std::vector<RuleCondition> conditions;
  std::uint32_t count = 1;

  static std::expected<RuleGroup, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const RuleGroup&) const = default;
};

struct PlaybackBehaviour {
  std::optional<std::uint32_t> track_repeat_mins;
  std::optional<std::uint32_t> artist_repeat_mins;
  bool prefer_harmonic = false;

  static std::expected<PlaybackBehaviour, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const PlaybackBehaviour&) const = default;
};

struct SmartPlaylist {
  std::string id;
  std::string name;
  std::string description;
  bool is_standby = false;  // set in answers only, never stored
  RuleMode rule_mode = RuleMode::Rules;
  std::vector<RuleGroup> rule_groups;
  std::optional<std::string> script_id;
  PlaybackBehaviour behaviour;
  std::optional<std::string> fallback_id;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;

  Json to_json() const;
  bool operator==(const SmartPlaylist&) const = default;
};

struct SmartPlaylistSummary {
  std::string id;
  std::string name;
  std::string description;
  bool is_standby = false;
  RuleMode rule_mode = RuleMode::Rules;
  std::optional<std::string> script_id;
  std::optional<std::string> fallback_id;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;

  static SmartPlaylistSummary of(const SmartPlaylist& sp);
  Json to_json() const;
};

// The payload of an update: replaces all seven editable fields.
struct SmartPlaylistUpdate {
  std::string name;
  std::string description;
  RuleMode rule_mode = RuleMode::Rules;
  std::vector<RuleGroup> rule_groups;
  std::optional<std::string> script_id;
  PlaybackBehaviour behaviour;
  std::optional<std::string> fallback_id;

  static std::expected<SmartPlaylistUpdate, std::string> read_json(const Json& j);
};

// Row mapping. A rule_mode other than exactly "script" reads as rules; rules_json and
// behaviour_json that do not read give no groups and the default behaviour.
SmartPlaylist db_to_sp(const db::DbSmartPlaylist& row);
db::DbSmartPlaylist sp_to_db(const SmartPlaylist& sp);

}  // namespace app_lib::library::smart
