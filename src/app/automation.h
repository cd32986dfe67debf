// The automation subsystem: the calendar (a ScheduleEngine, absent until start-up has
// opened the engine database), the script store (likewise) and the MIDI mapping store.
//
//   Automation automation;
//   automation.build_schedule(db);                 // start-up
//   automation.add_schedule_block(block);
//   automation.midi().start_learn();               // only through this subsystem
//   automation.with_scripts([](script::AutomationScriptStore* s) { ... });   // null before start-up
//
// Thread contract: any non-real-time thread. The calendar slot's mutex is held for each
// whole calendar call (the calendar's own mutex, then the database's, nest inside); the
// script store slot's mutex for one store call (the database's nests inside), never
// while a script runs;
// the MIDI engine keeps its own locks and learn threads (midi/engine.h).
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/guarded.h"
#include "midi/engine.h"
#include "schedule/schedule_block.h"
#include "schedule/schedule_engine.h"
#include "script/store.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::schedule {
class ScheduleEngine;
}

namespace app_lib::app {

class Automation {
 public:
  // Start-up steps: the calendar over the opened database, the MIDI store's restore.
  void build_schedule(std::shared_ptr<db::VelkoDb> database);
  void restore_midi(std::shared_ptr<db::VelkoDb> database);
  void build_scripts(std::shared_ptr<db::VelkoDb> database);
  // The calendar's clock, before build_schedule (velko-cmd's test clock); unset, the system's.
  void set_clock(schedule::Clock clock) { clock_ = std::move(clock); }

  // Runs `fn(store)` with the store slot held; `store` is null before start-up.
  template <class Fn>
  decltype(auto) with_scripts(Fn&& fn) {
    std::lock_guard lock(scripts_->mutex);
    return fn(scripts_->value.get());
  }
  void set_app_handle(std::shared_ptr<support::AppHandle> app);

  // Without a calendar (no engine database) the list is empty and add, update and delete
  // answer "Database is not ready or failed to open": nothing they do could be stored.
  schedule::ScheduleListing list_schedule_blocks(const std::optional<std::string>& start,
                                                 const std::optional<std::string>& end);
  std::expected<void, std::string> add_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> update_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> delete_schedule_block(const std::string& id);

  midi::MidiEngine& midi() { return *midi_; }

  // Runs `fn(calendar)` with the calendar slot held (null without a calendar): the
  // reporter's due-block step holds it while it handles every due block.
  template <class Fn>
  decltype(auto) with_schedule(Fn&& fn) {
    std::lock_guard lock(schedule_->mutex);
    return fn(schedule_->value.get());
  }

 private:
  std::shared_ptr<audio::Guarded<std::shared_ptr<schedule::ScheduleEngine>>> schedule_ =
      std::make_shared<audio::Guarded<std::shared_ptr<schedule::ScheduleEngine>>>();
  std::shared_ptr<audio::Guarded<std::shared_ptr<script::AutomationScriptStore>>> scripts_ =
      std::make_shared<audio::Guarded<std::shared_ptr<script::AutomationScriptStore>>>();
  std::shared_ptr<midi::MidiEngine> midi_ = std::make_shared<midi::MidiEngine>();
  schedule::Clock clock_;
};

}  // namespace app_lib::app
