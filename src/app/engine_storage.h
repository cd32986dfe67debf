// The engine's storage plumbing: the data folder, the slot of the engine database
// (velko.db, empty until the start-up wiring opens it, and for good when it cannot be
// opened) and the ordered settings writer made beside it.
//
//   storage.set_data_dir(folder);
//   storage.attach(db);                          // the slot and the settings writer
//   auto text = storage.with_db([&](db::VelkoDb* db) { return db ? db->get_setting(key) : std::nullopt; });
//   storage.post_setting("session_state", text);  // never waits for the database; a
//                                                 // refused write is logged once
//   return storage.store([&](db::VelkoDb& db) { return db.mic_slot_upsert(slot); });
//                                                 // "Database is not ready or failed to open" without one
//   storage.check_database();                     // the periodic look: velko.db removed or replaced?
//
// Thread contract: any non-real-time thread. `with_db` holds the slot's mutex for the
// whole call: the slot comes before every other engine lock it is taken with (graph,
// queue, compliance configuration, sleep guard, application handle) and after only the
// broadcast run control; VelkoDb's own mutex is innermost. The writer's guard is a leaf
// lock, so the writer may be flushed while the slot is held (its writes never take it).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/events.h"
#include "app/save_failures.h"
#include "audio/guarded.h"
#include "db/connection.h"
#include "db/write_result.h"
#include "support/latest_writer.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

class EngineStorage {
 public:
  // Storage failures are announced through `events` (save_failures.h).
  explicit EngineStorage(std::shared_ptr<AppHandleSlot> events)
      : save_failures_(std::make_shared<SaveFailures>(std::move(events))) {}

  void set_data_dir(std::string folder);
  std::optional<std::string> data_dir() const;

  // Fills the slot and starts the settings writer ("velko-settings-writer") over `db`.
  void attach(std::shared_ptr<db::VelkoDb> db);
  // Only the slot (tests put a database in or take it out; the writer stays as it is).
  void set_database(std::shared_ptr<db::VelkoDb> db);

  // Runs `fn(db)` with the slot held; `db` is null while no database is open.
  template <class Fn>
  decltype(auto) with_db(Fn&& fn) const {
    std::lock_guard lock(db_->mutex);
    return fn(db_->value.get());
  }

  // The road of every write that exists to store: runs `fn(db)` with the slot held and
  // answers what it answers (an std::expected with a text error); without a database it
  // answers "Database is not ready or failed to open" and `fn` never runs, so no caller
  // can answer success for a write that had nowhere to go.
  template <class Fn>
  auto store(Fn&& fn) const -> std::invoke_result_t<Fn&, db::VelkoDb&> {
    std::lock_guard lock(db_->mutex);
    if (!db_->value) return db::database_not_ready();
    return fn(*db_->value);
  }

  // Looks whether velko.db is still the file opened; the first time it is found removed
  // or replaced, logs it and tells the operator ("storage-failed", kind "velko.db").
  // Every write already fails by then; this makes it known without waiting for one.
  void check_database() const;
  // The same telling for another database file (`kind` its file name) and its fault.
  void note_lost_file(std::string_view kind, const std::optional<std::string>& fault) const;

  // Hands `text` to the settings writer under `key`, when a database is open; returns
  // at once, and of two quick posts for one key the later is what stays stored.
  void post_setting(std::string key, std::string text) const;
  // Waits until everything posted is written; may be called with the slot held.
  void flush_writer() const;

  // Where live saves (queue, session, broadcast configuration) note how they went, so
  // that each failure is logged once (save_failures.h).
  SaveFailures& save_failures() const { return *save_failures_; }

 private:
  std::shared_ptr<SaveFailures> save_failures_;
  std::shared_ptr<audio::Guarded<std::shared_ptr<db::VelkoDb>>> db_ =
      std::make_shared<audio::Guarded<std::shared_ptr<db::VelkoDb>>>();
  mutable audio::Guarded<std::shared_ptr<support::LatestWriter>> writer_;
  mutable audio::Guarded<std::optional<std::string>> data_dir_;
};

}  // namespace app_lib::app
