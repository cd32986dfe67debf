/*
 * Holds the calendar as blocks grouped by date text and answers listing, due and change requests
 * from it. Adding, updating and deleting write to the store first and touch memory only once that
 * succeeded, while an execution mark is set in memory before it is written; without a store the
 * calendar lives in memory alone. A listing walks the blocks twice, first to add up what the range
 * would cost and then to copy, narrowing to a run of days around today when the total is too
 * large. Dates are compared as text, which matches calendar order only while they are zero-padded.
 */
#include "schedule/schedule_engine.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <utility>

#include <date/date.h>
#include <fmt/format.h>

#include "schedule/recurrence.h"

namespace app_lib::schedule {

namespace {

// What one listed item costs in the answer, about: its texts and the keys around them.
std::size_t listed_bytes(const ScheduleBlock& b, bool occurrence) {
  // A flat allowance per item, so a block without any text still counts 400 bytes.
  constexpr std::size_t kKeysAndNumbers = 400;
  std::size_t n = kKeysAndNumbers + b.id.size() + b.date.size() + b.label.size() + b.block_type.size();
  for (const auto* text : {&b.color, &b.path, &b.file_id, &b.playlist_id, &b.artist, &b.timezone, &b.last_executed_at,
                           &b.play_mode, &b.program_id})
    if (*text) n += (*text)->size();
  if (b.trigger && b.trigger->script_id) n += b.trigger->script_id->size();
  if (occurrence) {
    n += kOccurrenceMark.size() + b.date.size();
  } else if (b.recurring) {
    // Only a filed block is charged for its rule: three weekdays and no end date add 64 + 6 = 70
    // bytes. An occurrence is charged for the mark and a second date instead.
    n += 64 + 2 * b.recurring->days_of_week.size() + (b.recurring->until ? b.recurring->until->size() : 0);
  }
  return n;
}

struct Cost {
  std::size_t items = 0, bytes = 0;
  void add(std::size_t item_bytes) {
    ++items;
    bytes += item_bytes;
  }
  // Both bounds are inclusive, so exactly 10000 items still fit. Called on an empty Cost, it tests
  // `more` alone.
  bool fits_with(const Cost& more) const {
    return items + more.items <= kMaxListedItems && bytes + more.bytes <= kMaxListedBytes;
  }
};

// Days between two date texts, for the nearness to today; unreadable texts count as far.
long distance(const std::string& a, const std::string& b) {
  auto days = [](const std::string& text) -> std::optional<long> {
    auto ymd = parse_ymd(text);
    if (!ymd) return std::nullopt;
    date::year_month_day d{date::year{static_cast<int>(ymd->year)}, date::month{ymd->month}, date::day{ymd->day}};
    return date::sys_days{d}.time_since_epoch().count();
  };
  auto x = days(a), y = days(b);
  // The largest value makes an unreadable date lose against a readable one when the nearer
  // neighbour is chosen.
  if (!x || !y) return std::numeric_limits<long>::max();
  return std::labs(*x - *y);
}

// The days, nearest to `today` first and always next to those taken, that fit within
// the bounds together; none when not even the nearest one fits.
std::optional<std::pair<std::string, std::string>> days_that_fit(const std::map<std::string, Cost>& days,
                                                                 const std::string& today) {
  // Map iterators cannot be indexed, so they are put in a vector in date order; the map is not
  // changed meanwhile, which keeps them valid.
  std::vector<std::map<std::string, Cost>::const_iterator> order;
  for (auto it = days.begin(); it != days.end(); ++it) order.push_back(it);
  if (order.empty()) return std::nullopt;
  // The first day from today on, else the last day before it.
  std::size_t at = static_cast<std::size_t>(
      std::lower_bound(order.begin(), order.end(), today, [](auto it, const std::string& t) { return it->first < t; }) -
      order.begin());
  // Every day lies before today, so the search ran off the end and the last day is the starting
  // point.
  if (at == order.size()) at = order.size() - 1;
  Cost taken;
  if (!taken.fits_with(order[at]->second)) return std::nullopt;
  taken = order[at]->second;
  std::size_t lo = at, hi = at;
  // [lo, hi] is the inclusive run taken so far and grows by one day per turn. It stops at the
  // first chosen day that does not fit, even if the day on the other side would, so that no nearer
  // day is skipped.
  for (;;) {
    const bool can_down = lo > 0, can_up = hi + 1 < order.size();
    if (!can_down && !can_up) break;
    // A tie goes to the later day: with today 2025-03-10 and neighbours 03-08 and 03-12, both two
    // days off, 03-12 is tried first. The can_down test comes before order[lo - 1] is read, which
    // keeps the index in range.
    const bool up =
        can_up && (!can_down || distance(order[hi + 1]->first, today) <= distance(order[lo - 1]->first, today));
    const Cost& next = order[up ? hi + 1 : lo - 1]->second;
    if (!taken.fits_with(next)) break;
    taken.items += next.items;
    taken.bytes += next.bytes;
    if (up)
      ++hi;
    else
      --lo;
  }
  return std::pair{order[lo]->first, order[hi]->first};
}

}  // namespace

ScheduleEngine::ScheduleEngine(std::shared_ptr<ScheduleStore> store, Clock clock, const date::time_zone* zone)
    : store_(std::move(store)), clock_(std::move(clock)), zone_(zone) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  // Without a store or stored rows the calendar starts empty.
  if (!store_ || store_->schedule_count() < 1) return;
  // Copies of one id (a table from before ids were unique, a save sent twice) become one
  // block: the last row, with the latest firing of them all, so that none fires again.
  std::unordered_map<std::string, std::optional<std::string>> fired;
  std::vector<ScheduleBlock> loaded;
  for (const auto& row : store_->schedule_list(std::nullopt, std::nullopt)) {
    ScheduleBlock block = block_from_db(row);
    // The lookup creates an empty entry for an id that has never fired, so the second pass finds
    // one for every block. Firing times are compared as text, so the later one wins only when they
    // share a format and offset.
    auto& latest = fired[block.id];
    if (block.last_executed_at && (!latest || *block.last_executed_at > *latest)) latest = block.last_executed_at;
    loaded.push_back(std::move(block));
  }
  for (auto& block : loaded) {
    // Done in a second pass because the latest firing may sit on a later row than the one being
    // filed. If the first copy fired and the last did not, the last is kept with the first one's
    // time.
    block.last_executed_at = fired[block.id];
    file(std::move(block));
  }
}

ScheduleListing ScheduleEngine::list_blocks(const std::optional<std::string>& start,
                                            const std::optional<std::string>& end) const {
  // The clock is read before the mutex is taken, so a supplied clock does not run under the lock.
  const std::string today = local_time_at(clock_(), zone_).date;
  std::lock_guard lock(mutex_);
  // What the range holds, day by day, before a single block is copied.
  std::map<std::string, Cost> days;
  Cost whole;
  for (const auto& [date, blocks] : by_date_) {
    // An absent bound leaves that side open, and both bounds are inclusive.
    const bool in_range = (!start || date >= *start) && (!end || date <= *end);
    for (const auto& block : blocks) {
      if (in_range) {
        days[date].add(listed_bytes(block, false));
        whole.add(listed_bytes(block, false));
      }
      // A recurring block is expanded even when its own date is out of range, since a series filed
      // in January can still have days in March.
      if (!block.recurring) continue;
      const std::size_t each = listed_bytes(block, true);
      for (const auto& day : occurrence_dates(block, start, end)) {
        days[day].add(each);
        whole.add(each);
      }
    }
  }

  ScheduleListing out;
  std::optional<std::pair<std::string, std::string>> window;
  // When the whole range fits, `window` stays empty and no cut is reported.
  if (!Cost{}.fits_with(whole)) {
    window = days_that_fit(days, today);
    ScheduleListing::Cut cut;
    cut.items_in_range = whole.items;
    if (window) {
      cut.from = window->first;
      cut.through = window->second;
      cut.message = fmt::format(
          "Only {} to {} are listed: the range holds {} blocks and occurrences, more than one listing carries "
          "({} items, {} MB); ask for a shorter range",
          window->first, window->second, whole.items, kMaxListedItems, kMaxListedBytes >> 20);
    } else {
      cut.message =
          fmt::format("Nothing is listed: a single day holds more blocks than one listing carries ({} items, {} MB)",
                      kMaxListedItems, kMaxListedBytes >> 20);
    }
    out.cut = std::move(cut);
    if (!window) return out;
  }
  auto listed = [&](const std::string& day) { return !window || (day >= window->first && day <= window->second); };
  // The count is exact for an uncut listing; for a cut one it could be far above what is copied,
  // so nothing is reserved.
  out.blocks.reserve(window ? 0 : whole.items);
  // Repeats the first walk under the same lock, so the copies match what was counted.
  for (const auto& [date, blocks] : by_date_) {
    const bool in_range = (!start || date >= *start) && (!end || date <= *end);
    for (const auto& block : blocks) {
      if (in_range && listed(date)) out.blocks.push_back(block);
      if (!block.recurring) continue;
      for (const auto& day : occurrence_dates(block, start, end))
        if (listed(day)) out.blocks.push_back(make_occurrence(block, day));
    }
  }
  return out;
}

std::expected<void, std::string> ScheduleEngine::add_block(const ScheduleBlock& block) {
  if (store_) {
    auto written = store_->schedule_insert(block_to_db(block));
    if (!written) return std::unexpected(written.error());
  }
  std::lock_guard lock(mutex_);
  file(block);
  return {};
}

// Expects mutex_ to be held; the constructor calls it without, as no other thread can reach the
// object yet.
void ScheduleEngine::file(ScheduleBlock block) {
  // One block per id: a second copy would be due beside the first and fire anew every
  // second of its window, as only one of them is marked executed. A block filed again on
  // its own date keeps its place among that date's blocks.
  bool placed = false;
  // All dates are searched because the block may have moved: filed on 03-01 and filed again for
  // 03-05, it is erased from the first and appended to the second.
  for (auto it = by_date_.begin(); it != by_date_.end();) {
    auto& blocks = it->second;
    for (auto b = blocks.begin(); b != blocks.end();) {
      if (b->id != block.id) {
        ++b;
      } else if (!placed && it->first == block.date) {
        *b = block;
        placed = true;
        ++b;
      } else {
        b = blocks.erase(b);
      }
    }
    // Drops a date once its last block is gone, so no empty group stays in the map.
    it = blocks.empty() ? by_date_.erase(it) : std::next(it);
  }
  if (!placed) by_date_[block.date].push_back(std::move(block));
}

std::expected<bool, std::string> ScheduleEngine::update_block(ScheduleBlock block) {
  const std::string base = base_id(block.id);
  if (store_) {
    auto row = block_to_db(block);
    row.id = base;
    auto changed = store_->schedule_update(row);
    if (!changed) return std::unexpected(changed.error());
    // False means no row had that id, so the block is inserted instead.
    if (!*changed) {
      auto inserted = store_->schedule_insert(row);
      if (!inserted) return std::unexpected(inserted.error());
    }
  }
  std::lock_guard lock(mutex_);
  // The filed copy may carry either the given id or the base id. Any further copies under the base
  // id are cleared by file().
  remove_first(block.id, base);
  block.id = base;
  file(std::move(block));
  return true;
}

std::expected<bool, std::string> ScheduleEngine::delete_block(const std::string& id) {
  const std::string base = base_id(id);
  if (store_) {
    auto series = store_->schedule_delete(base);
    if (!series) return std::unexpected(series.error());
    // A row may also be stored under the full id itself, so that one is deleted too; when both ids
    // are equal, a second delete would be pointless.
    if (base != id) {
      auto exact = store_->schedule_delete(id);
      if (!exact) return std::unexpected(exact.error());
    }
  }
  std::lock_guard lock(mutex_);
  remove_first(id, base);
  return true;
}

std::vector<ScheduleBlock> ScheduleEngine::get_due_blocks() const {
  // Read once, so every block is judged against the same minute.
  const LocalTime now = local_time_at(clock_(), zone_);
  std::lock_guard lock(mutex_);
  std::vector<ScheduleBlock> due;
  for (const auto& [date, blocks] : by_date_)
    for (const auto& block : blocks)
      if (is_due(block, now)) due.push_back(block);
  return due;
}

std::expected<void, std::string> ScheduleEngine::mark_executed(const std::string& id, const std::string& timestamp) {
  std::lock_guard lock(mutex_);
  for (auto& [date, blocks] : by_date_) {
    for (auto& block : blocks) {
      if (block.id != id) continue;
      block.last_executed_at = timestamp;
      if (!store_) return {};
      // The whole row is written, under the calendar mutex, so no other change to the block can
      // slip in between the mark and its copy.
      auto written = store_->schedule_update(block_to_db(block));
      if (!written) return std::unexpected(written.error());
      return {};
    }
  }
  // An unknown id counts as success: the block may have been deleted after it was found due.
  return {};
}

std::size_t ScheduleEngine::filed_count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Counts filed blocks only; occurrences are worked out while listing and are not stored here.
  for (const auto& [date, blocks] : by_date_) n += blocks.size();
  return n;
}

bool ScheduleEngine::remove_first(const std::string& id, const std::string& base) {
  for (auto it = by_date_.begin(); it != by_date_.end(); ++it) {
    auto& blocks = it->second;
    for (auto b = blocks.begin(); b != blocks.end(); ++b) {
      if (b->id != id && b->id != base) continue;
      // Erasing invalidates the iterators in use, so the function returns at once instead of
      // continuing the loops.
      blocks.erase(b);
      if (blocks.empty()) by_date_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace app_lib::schedule
