#include "schedule/schedule_block.h"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "support/json_fields.h"

namespace app_lib::schedule {

using support::RecordFields;

namespace {

constexpr std::array<std::string_view, 3> kFrequencies{"daily", "weekly", "monthly"};
constexpr std::array<std::string_view, 3> kTriggers{"playPlaylist", "runScript", "playQueue"};
constexpr std::array<std::string_view, 3> kConditions{"always", "queueEmpty", "queueNotEmpty"};

template <class T> Json opt(const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_json(const auto& v) { return v ? v->to_json() : Json(nullptr); }

// Evaluates a reader step and leaves the enclosing reader with its error.
#define TRY_READ(var, expr)              \
  auto var = (expr);                     \
  if (!var) return std::unexpected(var.error())

template <class E, std::size_t N>
std::expected<E, std::string> read_enum(const RecordFields& f, std::string_view key,
                                        const std::array<std::string_view, N>& names) {
  const Json* v = f.find(key);
  if (!v) return std::unexpected(f.missing(key));
  auto index = support::read_variant(*v, names);
  if (!index) return std::unexpected(index.error());
  return static_cast<E>(*index);
}

template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
  auto j = support::parse_json_strict(text);
  if (!j) return std::unexpected(j.error());
  return T::read_json(*j);
}

std::optional<std::string> compact(const auto& record) {
  if (!record) return std::nullopt;
  try {
    return record->to_json().dump();
  } catch (...) {
    return std::nullopt;  // a text that cannot be written leaves the column absent
  }
}

std::optional<std::int64_t> file_id_to_db(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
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
  TRY_READ(f, RecordFields::open(j, "RecurringRule", {"frequency", "daysOfWeek", "dayOfMonth", "until"}));
  TRY_READ(frequency, read_enum<RecurringFrequency>(*f, "frequency", kFrequencies));
  RecurringRule rule;
  rule.frequency = *frequency;
  if (const Json* days = f->find("daysOfWeek")) {
    TRY_READ(list, support::read_json<std::vector<std::uint8_t>>(*days));
    rule.days_of_week = std::move(*list);
  }
  TRY_READ(day, f->optional<std::uint8_t>("dayOfMonth"));
  TRY_READ(until, f->optional<std::string>("until"));
  rule.day_of_month = *day;
  rule.until = std::move(*until);
  return rule;
}

Json ScheduleTrigger::to_json() const {
  Json j = Json::object();
  j["triggerType"] = kTriggers[static_cast<std::size_t>(trigger_type)];
  j["scriptId"] = opt(script_id);
  j["delaySecs"] = opt(delay_secs);
  return j;
}

std::expected<ScheduleTrigger, std::string> ScheduleTrigger::read_json(const Json& j) {
  TRY_READ(f, RecordFields::open(j, "ScheduleTrigger", {"triggerType", "scriptId", "delaySecs"}));
  TRY_READ(type, read_enum<TriggerType>(*f, "triggerType", kTriggers));
  TRY_READ(script, f->optional<std::string>("scriptId"));
  TRY_READ(delay, f->optional<std::uint32_t>("delaySecs"));
  return ScheduleTrigger{*type, std::move(*script), *delay};
}

Json ScheduleCondition::to_json() const {
  Json j = Json::object();
  j["conditionType"] = kConditions[static_cast<std::size_t>(condition_type)];
  return j;
}

std::expected<ScheduleCondition, std::string> ScheduleCondition::read_json(const Json& j) {
  TRY_READ(f, RecordFields::open(j, "ScheduleCondition", {"conditionType"}));
  TRY_READ(type, read_enum<ConditionType>(*f, "conditionType", kConditions));
  return ScheduleCondition{*type};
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
  TRY_READ(f, RecordFields::open(j, "ScheduleBlock",
                                 {"id", "date", "label", "blockType", "startMinute", "durationMinutes", "color",
                                  "locked", "path", "fileId", "playlistId", "artist", "timezone",
                                  "tzOffsetMinutes", "lastExecutedAt", "interrupt", "playMode", "recurring",
                                  "trigger", "condition", "programId"}));
  ScheduleBlock b;
  TRY_READ(id, f->required<std::string>("id"));
  TRY_READ(date, f->required<std::string>("date"));
  TRY_READ(label, f->required<std::string>("label"));
  TRY_READ(type, f->required<std::string>("blockType"));
  TRY_READ(start, f->required<std::uint32_t>("startMinute"));
  TRY_READ(duration, f->required<std::uint32_t>("durationMinutes"));
  TRY_READ(color, f->optional<std::string>("color"));
  TRY_READ(locked, f->required<bool>("locked"));
  TRY_READ(path, f->optional<std::string>("path"));
  TRY_READ(file_id, f->optional<std::string>("fileId"));
  TRY_READ(playlist, f->optional<std::string>("playlistId"));
  TRY_READ(artist, f->optional<std::string>("artist"));
  TRY_READ(zone, f->optional<std::string>("timezone"));
  TRY_READ(offset, f->optional<std::int64_t>("tzOffsetMinutes"));
  TRY_READ(executed, f->optional<std::string>("lastExecutedAt"));
  b.interrupt = false;
  if (const Json* v = f->find("interrupt")) {
    TRY_READ(interrupt, support::read_json<bool>(*v));
    b.interrupt = *interrupt;
  }
  TRY_READ(mode, f->optional<std::string>("playMode"));
  TRY_READ(rule, f->optional<RecurringRule>("recurring"));
  TRY_READ(trigger, f->optional<ScheduleTrigger>("trigger"));
  TRY_READ(condition, f->optional<ScheduleCondition>("condition"));
  TRY_READ(program, f->optional<std::string>("programId"));
  b.id = std::move(*id);
  b.date = std::move(*date);
  b.label = std::move(*label);
  b.block_type = std::move(*type);
  b.start_minute = *start;
  b.duration_minutes = *duration;
  b.color = std::move(*color);
  b.locked = *locked;
  b.path = std::move(*path);
  b.file_id = std::move(*file_id);
  b.playlist_id = std::move(*playlist);
  b.artist = std::move(*artist);
  b.timezone = std::move(*zone);
  b.tz_offset_minutes = *offset;
  b.last_executed_at = std::move(*executed);
  b.play_mode = std::move(*mode);
  b.recurring = std::move(*rule);
  b.trigger = std::move(*trigger);
  b.condition = *condition;
  b.program_id = std::move(*program);
  return b;
}

std::expected<RecurringRule, std::string> rule_from_text(std::string_view text) {
  return from_text<RecurringRule>(text);
}
std::expected<ScheduleTrigger, std::string> trigger_from_text(std::string_view text) {
  return from_text<ScheduleTrigger>(text);
}
std::expected<ScheduleCondition, std::string> condition_from_text(std::string_view text) {
  return from_text<ScheduleCondition>(text);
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
  row.file_id = file_id_to_db(b.file_id);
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
  if (row.file_id) b.file_id = fmt::format("{}", *row.file_id);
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
