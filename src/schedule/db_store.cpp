#include "schedule/db_store.h"

#include <fmt/format.h>

#include "db/velko_db.h"

namespace app_lib::schedule {

namespace {

// Storage fills an absent play mode with its column default and the reporter may mark
// a firing meanwhile; everything else must read back as written.
bool holds(const db::DbScheduleBlock& stored, const db::DbScheduleBlock& written) {
  db::DbScheduleBlock a = stored, b = written;
  if (!b.play_mode) a.play_mode.reset();
  a.last_executed_at.reset();
  b.last_executed_at.reset();
  return a == b;
}

class DbScheduleStore : public ScheduleStore {
 public:
  explicit DbScheduleStore(std::shared_ptr<db::VelkoDb> db) : db_(std::move(db)) {}

  std::int64_t schedule_count() override { return db_->schedule_count(); }

  std::vector<db::DbScheduleBlock> schedule_list(const std::optional<std::string>& start,
                                                 const std::optional<std::string>& end) override {
    return db_->schedule_list(start, end);
  }

  std::expected<void, std::string> schedule_insert(const db::DbScheduleBlock& row) override {
    // Reading the row back decides, so the write's own failure is not used yet.
    db::ignore_failure(db_->schedule_insert(row));
    auto stored = find(row.id, row.date);
    if (!stored || !holds(*stored, row))
      return std::unexpected(fmt::format("Failed to save schedule block '{}': the database did not store it", row.id));
    return {};
  }

  std::expected<bool, std::string> schedule_update(const db::DbScheduleBlock& row) override {
    if (db::ignore_failure(db_->schedule_update(row))) return true;
    // No change for a missing row and for a failed statement alike: a row that is there tells them apart.
    if (find(row.id, std::nullopt))
      return std::unexpected(fmt::format("Failed to save schedule block '{}': the database did not store it", row.id));
    return false;
  }

  std::expected<bool, std::string> schedule_delete(std::string_view id) override {
    if (db::ignore_failure(db_->schedule_delete(id))) return true;
    if (find(std::string(id), std::nullopt))
      return std::unexpected(fmt::format("Failed to delete schedule block '{}': the database kept it", id));
    return false;
  }

 private:
  std::optional<db::DbScheduleBlock> find(const std::string& id, const std::optional<std::string>& date) {
    for (auto& row : db_->schedule_list(date, date))
      if (row.id == id) return row;
    return std::nullopt;
  }

  std::shared_ptr<db::VelkoDb> db_;
};

}  // namespace

std::shared_ptr<ScheduleStore> make_schedule_store(std::shared_ptr<db::VelkoDb> db) {
  if (!db) return nullptr;
  return std::make_shared<DbScheduleStore>(std::move(db));
}

}  // namespace app_lib::schedule
