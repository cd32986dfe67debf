#include "schedule/schedule_block.h"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "support/json_record.h"
#include "support/json_variant.h"

namespace app_lib::schedule {

using support::RecordReader;

namespace {

constexpr std::array<std::string_view, 3> kFrequencies{"daily", "weekly", "monthly"};
constexpr std::array<std::string_view, 3> kTriggers{"playPlaylist", "runScript", "playQueue"};
constexpr std::array<std::string_view, 3> kConditions{"always", "queueEmpty", "queueNotEmpty"};

template <class T> Json opt(const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_json(const auto& v) { return v ? v->to_json() : Json(nullptr); }

std::optional<std::string> compact(const auto& record) {
  if (!record) return std::nullopt;
  try {
    return support::dump_json_text(record->to_json());
  } catch (...) {
    return std::nullopt;  // a text that cannot be written leaves the column absent
  }
}

}  // namespace

Json RecurringRule::to_json() const {
  Json j = Json::object();
  j["frequency"] = kFrequencies[static_cast<std::size_t>(frequency)];
  if (!days_of_week.empty()) j["daysOfWeek"] = days_of_week;
  j["dayOfMonth"] = opt(day_of_month);
  j["until"] = opt(until);
  return j;
}

std::expected<RecurringRule, std::string> RecurringRule::read_json(const Json& j) {
  RecurringRule rule;
  RecordReader r(j, "struct RecurringRule");
  r.required_with("frequency", rule.frequency, support::enum_reader<RecurringFrequency>(kFrequencies));
  r.field("daysOfWeek", rule.days_of_week);
  r.field("dayOfMonth", rule.day_of_month);
  r.field("until", rule.until);
  return r.finish(std::move(rule));
}

Json ScheduleTrigger::to_json() const {
  Json j = Json::object();
  j["triggerType"] = kTriggers[static_cast<std::size_t>(trigger_type)];
  j["scriptId"] = opt(script_id);
  j["delaySecs"] = opt(delay_secs);
  return j;
}

std::expected<ScheduleTrigger, std::string> ScheduleTrigger::read_json(const Json& j) {
  ScheduleTrigger t;
  RecordReader r(j, "struct ScheduleTrigger");
  r.required_with("triggerType", t.trigger_type, support::enum_reader<TriggerType>(kTriggers));
  r.field("scriptId", t.script_id);
  r.field("delaySecs", t.delay_secs);
  return r.finish(std::move(t));
}

Json ScheduleCondition::to_json() const {
  Json j = Json::object();
  j["conditionType"] = kConditions[static_cast<std::size_t>(condition_type)];
  return j;
}

std::expected<ScheduleCondition, std::string> ScheduleCondition::read_json(const Json& j) {
  ScheduleCondition c;
  RecordReader r(j, "struct ScheduleCondition");
  r.required_with("conditionType", c.condition_type, support::enum_reader<ConditionType>(kConditions));
  return r.finish(std::move(c));
}

Json ScheduleBlock::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["date"] = date;
  j["label"] = label;
  j["blockType"] = block_type;
  j["startMinute"] = start_minute;
  j["durationMinutes"] = duration_minutes;
  j["color"] = opt(color);
  j["locked"] = locked;
  j["path"] = opt(path);
  j["fileId"] = opt(file_id);
  j["playlistId"] = opt(playlist_id);
  j["artist"] = opt(artist);
  j["timezone"] = opt(timezone);
  j["tzOffsetMinutes"] = opt(tz_offset_minutes);
  j["lastExecutedAt"] = opt(last_executed_at);
  j["interrupt"] = interrupt;
  j["playMode"] = opt(play_mode);
  j["recurring"] = opt_json(recurring);
  j["trigger"] = opt_json(trigger);
  j["condition"] = opt_json(condition);
  j["programId"] = opt(program_id);
  return j;
}

std::expected<ScheduleBlock, std::string> ScheduleBlock::read_json(const Json& j) {
  ScheduleBlock b;
  RecordReader r(j, "struct ScheduleBlock");
  r.required("id", b.id);
  r.required("date", b.date);
  r.required("label", b.label);
  r.required("blockType", b.block_type);
  r.required("startMinute", b.start_minute);
  r.required("durationMinutes", b.duration_minutes);
  r.field("color", b.color);
  r.required("locked", b.locked);
  r.field("path", b.path);
  r.field("fileId", b.file_id);
  r.field("playlistId", b.playlist_id);
  r.field("artist", b.artist);
  r.field("timezone", b.timezone);
  r.field("tzOffsetMinutes", b.tz_offset_minutes);
  r.field("lastExecutedAt", b.last_executed_at);
  r.field("interrupt", b.interrupt);
  r.field("playMode", b.play_mode);
  r.field("recurring", b.recurring);
  r.field("trigger", b.trigger);
  r.field("condition", b.condition);
  r.field("programId", b.program_id);
  return r.finish(std::move(b));
}

std::expected<RecurringRule, std::string> rule_from_text(std::string_view text) {
  return support::read_json_text<RecurringRule>(text);
}
std::expected<ScheduleTrigger, std::string> trigger_from_text(std::string_view text) {
  return support::read_json_text<ScheduleTrigger>(text);
}
std::expected<ScheduleCondition, std::string> condition_from_text(std::string_view text) {
  return support::read_json_text<ScheduleCondition>(text);
}

db::DbScheduleBlock block_to_db(const ScheduleBlock& b) {
  db::DbScheduleBlock row;
  row.id = b.id;
  row.date = b.date;
  row.label = b.label;
  row.block_type = b.block_type;
  row.start_minute = b.start_minute;
  row.duration_minutes = b.duration_minutes;
  row.color = b.color;
  row.locked = b.locked;
  row.path = b.path;
  row.file_id = b.file_id;
  row.playlist_id = b.playlist_id;
  row.artist = b.artist;
  row.timezone = b.timezone;
  row.tz_offset_minutes = b.tz_offset_minutes;
  row.last_executed_at = b.last_executed_at;
  row.interrupt = b.interrupt;
  row.play_mode = b.play_mode;
  row.recurring_json = compact(b.recurring);
  row.trigger_json = compact(b.trigger);
  row.condition_json = compact(b.condition);
  row.program_id = b.program_id;
  return row;
}

ScheduleBlock block_from_db(const db::DbScheduleBlock& row) {
  auto narrow = [](std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
  };
  auto read_column = [](const std::optional<std::string>& text, auto reader) {
    using R = typename decltype(reader(std::string_view{}))::value_type;
    std::optional<R> out;
    if (text) {
      if (auto r = reader(*text)) out = std::move(*r);
    }
    return out;
  };
  ScheduleBlock b;
  b.id = row.id;
  b.date = row.date;
  b.label = row.label;
  b.block_type = row.block_type;
  b.start_minute = narrow(row.start_minute);
  b.duration_minutes = narrow(row.duration_minutes);
  b.color = row.color;
  b.locked = row.locked;
  b.path = row.path;
  b.file_id = row.file_id;
  b.playlist_id = row.playlist_id;
  b.artist = row.artist;
  b.timezone = row.timezone;
  b.tz_offset_minutes = row.tz_offset_minutes;
  b.last_executed_at = row.last_executed_at;
  b.interrupt = row.interrupt;
  b.play_mode = row.play_mode;
  b.recurring = read_column(row.recurring_json, rule_from_text);
  b.trigger = read_column(row.trigger_json, trigger_from_text);
  b.condition = read_column(row.condition_json, condition_from_text);
  b.program_id = row.program_id;
  return b;
}

std::optional<Ymd> parse_ymd(std::string_view text) {
  std::array<std::uint32_t, 3> parts{};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = text.find('-', begin);
    std::string_view piece = text.substr(begin, end == std::string_view::npos ? text.npos : end - begin);
    if (count == 3) return std::nullopt;
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [stop, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || stop != piece.data() + piece.size()) return std::nullopt;
    parts[count++] = value;
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  if (count != 3) return std::nullopt;
  return Ymd{parts[0], parts[1], parts[2]};
}

std::string format_ymd(const Ymd& ymd) { return fmt::format("{:04}-{:02}-{:02}", ymd.year, ymd.month, ymd.day); }

}  // namespace app_lib::schedule
