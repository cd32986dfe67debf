// The automation subsystem: the calendar (a ScheduleEngine, absent until start-up has
// opened the engine database) and the MIDI mapping store. Scripts join here.
//
//   Automation automation;
//   automation.build_schedule(db);                 // start-up
//   automation.add_schedule_block(block);
//   automation.midi().start_learn();               // only through this subsystem
//
// Thread contract: any non-real-time thread. The calendar slot's mutex is held for each
// whole calendar call (the calendar's own mutex, then the database's, nest inside);
// the MIDI engine keeps its own locks and learn threads (midi/engine.h).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/guarded.h"
#include "midi/engine.h"
#include "schedule/schedule_block.h"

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
  void set_app_handle(std::shared_ptr<support::AppHandle> app);

  // Without a calendar (no engine database) the list is empty and add, update and delete
  // answer "Database is not ready or failed to open": nothing they do could be stored.
  std::vector<schedule::ScheduleBlock> list_schedule_blocks(const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end);
  std::expected<void, std::string> add_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> update_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> delete_schedule_block(const std::string& id);

  midi::MidiEngine& midi() { return *midi_; }

 private:
  std::shared_ptr<audio::Guarded<std::shared_ptr<schedule::ScheduleEngine>>> schedule_ =
      std::make_shared<audio::Guarded<std::shared_ptr<schedule::ScheduleEngine>>>();
  std::shared_ptr<midi::MidiEngine> midi_ = std::make_shared<midi::MidiEngine>();
};

}  // namespace app_lib::app
