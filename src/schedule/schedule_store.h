// What the calendar needs of storage: the five operations on the table schedule_blocks.
// The engine database provides them (make_schedule_store in schedule/db_store.h); tests may
// wrap that to make a write fail.
// Thread contract: implementations serialise their own statements; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schedule_blocks.h"

namespace app_lib::schedule {

class ScheduleStore {
 public:
  virtual ~ScheduleStore() = default;
  virtual std::int64_t schedule_count() = 0;
  virtual std::vector<db::DbScheduleBlock> schedule_list(const std::optional<std::string>& start,
                                                         const std::optional<std::string>& end) = 0;
  // Insert or replace the whole row by id.
  virtual std::expected<void, std::string> schedule_insert(const db::DbScheduleBlock& row) = 0;
  // True when a row with that id was changed.
  virtual std::expected<bool, std::string> schedule_update(const db::DbScheduleBlock& row) = 0;
  virtual std::expected<bool, std::string> schedule_delete(std::string_view id) = 0;
};

}  // namespace app_lib::schedule
