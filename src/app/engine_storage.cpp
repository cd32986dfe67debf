#include "app/engine_storage.h"

#include <fmt/format.h>

#include "db/velko_db.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

void EngineStorage::set_data_dir(std::string folder) {
  std::lock_guard lock(data_dir_.mutex);
  data_dir_.value = std::move(folder);
}

std::optional<std::string> EngineStorage::data_dir() const {
  return data_dir_.copy();
}

void EngineStorage::attach(std::shared_ptr<db::VelkoDb> db) {
  set_database(db);
  std::lock_guard lock(writer_.mutex);
  writer_.value = std::make_shared<support::LatestWriter>(
      "velko-settings-writer",
      [db = std::move(db), failures = save_failures_](const std::string& key, const std::string& text) {
        // The poster has long moved on: a failed write keeps the old stored value, and
        // the state goes on in memory.
        auto saved = db->set_setting(key, text);
        if (failures->first_failure(key, saved, fmt::format("The setting {} was not stored", key)))
          support::log_error(kLog, "[engine] Saving {} failed: {}", key, saved.error());
      });
}

void EngineStorage::set_database(std::shared_ptr<db::VelkoDb> db) {
  std::lock_guard lock(db_->mutex);
  db_->value = std::move(db);
}

void EngineStorage::post_setting(std::string key, std::string text) const {
  std::shared_ptr<support::LatestWriter> writer;
  {
    std::lock_guard lock(db_->mutex);
    if (!db_->value) return;
    writer = writer_.copy();
  }
  if (writer) writer->post(std::move(key), std::move(text));
}

void EngineStorage::check_database() const {
  note_lost_file("velko.db", with_db([](db::VelkoDb* db) { return db ? db->file_fault() : std::nullopt; }));
}

void EngineStorage::note_lost_file(std::string_view kind, const std::optional<std::string>& fault) const {
  // A lost file stays lost, so this tells it once for the life of the studio.
  if (fault && save_failures_->first_failure(kind, std::unexpected(*fault), ""))
    support::log_error(kLog, "[engine] {}", *fault);
}

void EngineStorage::flush_writer() const {
  if (auto writer = writer_.copy()) writer->flush();
}

}  // namespace app_lib::app
