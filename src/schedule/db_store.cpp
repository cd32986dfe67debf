#include "schedule/db_store.h"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/velko_db.h"

namespace app_lib::schedule {

namespace {

template <class Result>
std::optional<std::string> error_of(const Result& result) {
  if (result) return std::nullopt;
  return result.error();
}

// What a write that left storage without the row answers: the database's own reason when
// the statement failed, else what the read-back found.
std::string not_stored(std::string_view what, const std::string& id, const std::optional<std::string>& error,
                       std::string_view found) {
  return fmt::format("Failed to {} schedule block '{}': {}", what, id, error ? *error : std::string(found));
}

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
    // Reading the row back decides; the write's own failure gives the reason.
    auto written = db_->schedule_insert(row);
    auto stored = find(row.id, row.date);
    if (!stored || !holds(*stored, row))
      return std::unexpected(not_stored("save", row.id, error_of(written), "the database did not store it"));
    return {};
  }

  std::expected<bool, std::string> schedule_update(const db::DbScheduleBlock& row) override {
    auto changed = db_->schedule_update(row);
    if (changed && *changed) return true;
    // No change for a missing row and for a failed statement alike: a row that is there tells them apart.
    if (find(row.id, std::nullopt))
      return std::unexpected(not_stored("save", row.id, error_of(changed), "the database did not store it"));
    return false;
  }

  std::expected<bool, std::string> schedule_delete(std::string_view id) override {
    auto deleted = db_->schedule_delete(id);
    if (deleted && *deleted) return true;
    if (find(std::string(id), std::nullopt))
      return std::unexpected(not_stored("delete", std::string(id), error_of(deleted), "the database kept it"));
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
