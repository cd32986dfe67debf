/*
 * Converts calendar records between the in-memory structs, JSON and the storage row. One list per
 * record names its keys, and the JSON writer and reader share that list, so the two directions
 * cannot drift apart. A block arriving as JSON is read first and then length-checked; a block
 * coming from a row skips that check and rebuilds its rule, trigger and condition from JSON text
 * columns. The date helpers at the end split and rebuild year-month-day texts, testing their shape
 * but not the calendar.
 */
#include "schedule/schedule_block.h"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "support/json_record.h"
#include "support/json_variant.h"
#include "support/text_limit.h"

namespace app_lib::schedule {

using support::read_record;
using support::write_record;

namespace {

// Each table follows the declaration order of its enum, because position is the only link between
// the two: "weekly" at index 1 stands for RecurringFrequency::Weekly. A new enumerator needs its
// text at the same position.
constexpr std::array<std::string_view, 3> kFrequencies{"daily", "weekly", "monthly"};
constexpr std::array<std::string_view, 3> kTriggers{"playPlaylist", "runScript", "playQueue"};
constexpr std::array<std::string_view, 3> kConditions{"always", "queueEmpty", "queueNotEmpty"};

// The key lists in written order, for reading and writing alike.
constexpr auto kRuleFields = [](auto& r, auto& f) {
  // Both parameters are generic so that one list serves a const record being written and a mutable
  // one being read; the visitor `f` decides what a field call does.
  f.required_with("frequency", r.frequency, support::enum_text<RecurringFrequency>(kFrequencies));
  f.list_field("daysOfWeek", r.days_of_week);
  f.field("dayOfMonth", r.day_of_month);
  f.field("until", r.until);
};

constexpr auto kTriggerFields = [](auto& t, auto& f) {
  f.required_with("triggerType", t.trigger_type, support::enum_text<TriggerType>(kTriggers));
  f.field("scriptId", t.script_id);
  f.field("delaySecs", t.delay_secs);
};

constexpr auto kConditionFields = [](auto& c, auto& f) {
  f.required_with("conditionType", c.condition_type, support::enum_text<ConditionType>(kConditions));
};

constexpr auto kBlockFields = [](auto& b, auto& f) {
  f.required("id", b.id);
  f.required("date", b.date);
  f.required("label", b.label);
  f.required("blockType", b.block_type);
  f.required("startMinute", b.start_minute);
  f.required("durationMinutes", b.duration_minutes);
  f.field("color", b.color);
  f.required("locked", b.locked);
  f.field("path", b.path);
  f.field("fileId", b.file_id);
  f.field("playlistId", b.playlist_id);
  f.field("artist", b.artist);
  f.field("timezone", b.timezone);
  f.field("tzOffsetMinutes", b.tz_offset_minutes);
  f.field("lastExecutedAt", b.last_executed_at);
  f.field("interrupt", b.interrupt);
  f.field("playMode", b.play_mode);
  // The three nested records are single fields here, so a visitor that must see their inner texts
  // has to be run over their own lists as well.
  f.field("recurring", b.recurring);
  f.field("trigger", b.trigger);
  f.field("condition", b.condition);
  f.field("programId", b.program_id);
};

// An absent record gives an absent column rather than the text "null".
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
  return write_record(*this, kRuleFields);
}

std::expected<RecurringRule, std::string> RecurringRule::read_json(const Json& j) {
  return read_record<RecurringRule>(j, "struct RecurringRule", kRuleFields);
}

Json ScheduleTrigger::to_json() const {
  return write_record(*this, kTriggerFields);
}

std::expected<ScheduleTrigger, std::string> ScheduleTrigger::read_json(const Json& j) {
  return read_record<ScheduleTrigger>(j, "struct ScheduleTrigger", kTriggerFields);
}

Json ScheduleCondition::to_json() const {
  return write_record(*this, kConditionFields);
}

std::expected<ScheduleCondition, std::string> ScheduleCondition::read_json(const Json& j) {
  return read_record<ScheduleCondition>(j, "struct ScheduleCondition", kConditionFields);
}

Json ScheduleBlock::to_json() const {
  return write_record(*this, kBlockFields);
}

std::expected<ScheduleBlock, std::string> ScheduleBlock::read_json(const Json& j) {
  auto block = read_record<ScheduleBlock>(j, "struct ScheduleBlock", kBlockFields);
  if (!block) return block;
  // Every listed occurrence copies the block's texts, so each is bounded here, where
  // blocks come in; rows stored earlier still load whatever they hold.
  support::TextLimit limit(support::kMaxRecordTextBytes);
  // The list that read the block now hands its fields to the limit. The rule and trigger are
  // walked separately when present; the condition is left out because it holds only an enum, no
  // free text.
  kBlockFields(*block, limit);
  if (block->recurring) kRuleFields(*block->recurring, limit);
  if (block->trigger) kTriggerFields(*block->trigger, limit);
  // One limit object spans all the walks, so a single query at the end covers them.
  if (auto fault = limit.error()) return std::unexpected(*fault);
  return block;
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

// Fields are copied by hand, so a new one must be added here, in block_from_db and in
// kBlockFields. The minute counts widen to 64 bits without loss.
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
  // Columns are signed 64-bit, so values are clamped before the cast: -5 becomes 0 and 5000000000
  // becomes 4294967295, where a bare cast would wrap.
  auto narrow = [](std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
  };
  // The record type is taken from the reader's return type, so one helper serves all three
  // columns. The error text is dropped, and the rest of the block still loads.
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
    // Tested before the piece is stored, so a fourth piece as in "2025-03-01-7" is refused instead
    // of written past the array.
    if (count == 3) return std::nullopt;
    // from_chars takes no leading '+', so one is removed here; a lone "+" is then empty and
    // refused, and "++3" fails in the conversion.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [stop, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The error code catches non-digits and values above 32 bits; the stop position catches
    // trailing characters, as in "01T00".
    if (ec != std::errc() || stop != piece.data() + piece.size()) return std::nullopt;
    parts[count++] = value;
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  // Too few pieces end up here: "2025-03" leaves the loop with a count of 2.
  if (count != 3) return std::nullopt;
  return Ymd{parts[0], parts[1], parts[2]};
}

std::string format_ymd(const Ymd& ymd) {
  // The widths are minimums: (2025, 3, 1) gives "2025-03-01", while a year of 12345 keeps its five
  // digits.
  return fmt::format("{:04}-{:02}-{:02}", ymd.year, ymd.month, ymd.day);
}

}  // namespace app_lib::schedule
