// A schedule store kept in memory for the calendar's own tests, with a switch that makes
// every write fail the way a locked or read-only database does.
#pragma once

#include <algorithm>
#include <map>

#include "schedule/schedule_store.h"

namespace app_lib::schedule::testing {

class MemoryStore : public ScheduleStore {
 public:
  std::int64_t schedule_count() override {
    ++count_calls;
    return static_cast<std::int64_t>(rows.size() + duplicate_rows.size());
  }
  std::vector<db::DbScheduleBlock> schedule_list(const std::optional<std::string>&,
                                                 const std::optional<std::string>&) override {
    ++list_calls;
    std::vector<db::DbScheduleBlock> out;
    for (auto& [id, row] : rows) out.push_back(row);
    out.insert(out.end(), duplicate_rows.begin(), duplicate_rows.end());
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) {
      return std::tie(a.date, a.start_minute) < std::tie(b.date, b.start_minute);
    });
    return out;
  }
  std::expected<void, std::string> schedule_insert(const db::DbScheduleBlock& row) override {
    if (fail_writes) return std::unexpected(std::string("database is locked"));
    rows[row.id] = row;
    return {};
  }
  std::expected<bool, std::string> schedule_update(const db::DbScheduleBlock& row) override {
    if (fail_writes) return std::unexpected(std::string("database is locked"));
    auto it = rows.find(row.id);
    if (it == rows.end()) return false;
    it->second = row;
    return true;
  }
  std::expected<bool, std::string> schedule_delete(std::string_view id) override {
    if (fail_writes) return std::unexpected(std::string("database is locked"));
    return rows.erase(std::string(id)) > 0;
  }

  std::map<std::string, db::DbScheduleBlock> rows;
  // Listed after `rows`, ids and all: the copies a table without unique ids may hold.
  std::vector<db::DbScheduleBlock> duplicate_rows;
  bool fail_writes = false;
  int count_calls = 0;
  int list_calls = 0;
};

}  // namespace app_lib::schedule::testing
