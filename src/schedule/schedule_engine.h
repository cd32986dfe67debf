// The programming calendar in memory, mirrored into storage on every change.
//
//   ScheduleEngine schedule(store);                        // loads every stored block, one per id
//   schedule.add_block(block);                             // error text when the row was not written;
//                                                          // an id already filed is replaced
//   auto listed = schedule.list_blocks("2025-03-01", "2025-03-31");   // blocks + "-rec-" occurrences
//   if (listed.cut) ... listed.cut->from, listed.cut->through ...     // only these days, in full
//   for (auto& due : schedule.get_due_blocks()) {          // at the clock's local minute
//     schedule.mark_executed(due.id, local_rfc3339(now));
//     ...
//   }
//
// The clock is injectable for tests; by default it is the system clock read in the
// machine's local zone (TZ, else the system setting).
// Thread contract: every operation may be called from any thread; one mutex guards the
// calendar. Lock order: caller's slot lock, then the calendar mutex, then storage's own lock.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "schedule/local_time.h"
#include "schedule/schedule_block.h"
#include "schedule/schedule_store.h"

namespace app_lib::schedule {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// What one listing may hold: each occurrence is a whole copy of its block, so a wide
// range over many recurring blocks would otherwise make an answer of hundreds of MB.
inline constexpr std::size_t kMaxListedItems = 10000;
inline constexpr std::size_t kMaxListedBytes = 16u << 20;  // the items' texts, about

// A listing: the filed blocks and occurrences of the range, or, when they would pass one
// of the bounds above, only those of the whole days nearest to today that fit.
struct ScheduleListing {
  struct Cut {
    std::optional<std::string> from, through;  // the days listed (in full); none when not even one fits
    std::size_t items_in_range = 0;            // what the whole range holds
    std::string message;                       // for the operator
  };
  std::vector<ScheduleBlock> blocks;
  std::optional<Cut> cut;  // absent: the whole range is listed
};

class ScheduleEngine {
 public:
  // `zone` null: the machine's zone, looked up at every due check.
  explicit ScheduleEngine(std::shared_ptr<ScheduleStore> store, Clock clock = {},
                          const date::time_zone* zone = nullptr);

  // Blocks and occurrences in the calendar's order (date groups, each block followed by
  // its occurrences), within the bounds above (a cut keeps that order).
  ScheduleListing list_blocks(const std::optional<std::string>& start, const std::optional<std::string>& end) const;

  // Stores the row, then files the block in place of any filed block with the same id
  // (a save sent twice leaves one block). A failed write files nothing and answers its error.
  std::expected<void, std::string> add_block(const ScheduleBlock& block);

  // Replaces the block addressed by the base id of block.id (an occurrence id acts on its
  // series). Update, else insert; on a failed write memory stays as it was.
  std::expected<bool, std::string> update_block(ScheduleBlock block);

  // Removes the series of `id` from storage and memory; true also when nothing matched.
  std::expected<bool, std::string> delete_block(const std::string& id);

  // Copies of the filed blocks due at the clock's present local minute.
  std::vector<ScheduleBlock> get_due_blocks() const;

  // Records the firing time on the block with exactly this id and writes it through.
  // Memory keeps the mark even when the write fails, so the block does not fire again.
  std::expected<void, std::string> mark_executed(const std::string& id, const std::string& timestamp);

  std::size_t filed_count() const;

  // The calendar's clock: what "now" is for its due checks and their firing times.
  std::chrono::system_clock::time_point now() const { return clock_(); }

 private:
  // Removes the first filed block whose id is one of the two; true when one went.
  bool remove_first(const std::string& id, const std::string& base);
  // Files `block` in place of every filed block with its id.
  void file(ScheduleBlock block);

  std::shared_ptr<ScheduleStore> store_;
  Clock clock_;
  const date::time_zone* zone_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ScheduleBlock>> by_date_;
};

}  // namespace app_lib::schedule
