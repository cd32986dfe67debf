// The automation subsystem: the calendar and script store slots and the MIDI store's start-up.
#include "app/automation.h"

#include "db/write_result.h"
#include "midi/db_settings.h"
#include "schedule/db_store.h"
#include "schedule/schedule_engine.h"

namespace app_lib::app {

// A null database leaves the slot as it is, so the calendar calls keep answering as before
// start-up. The clock is copied in here, so a later set_clock does not reach this calendar.
void Automation::build_schedule(std::shared_ptr<db::VelkoDb> database) {
  if (!database) return;
  auto calendar =
      std::make_shared<schedule::ScheduleEngine>(schedule::make_schedule_store(std::move(database)), clock_);
  // The engine is built before the lock is taken, so other threads wait only for the pointer to be
  // swapped.
  std::lock_guard lock(schedule_->mutex);
  schedule_->value = std::move(calendar);
}

// The MIDI engine exists from construction, so this only loads mappings into it and takes no slot
// lock.
void Automation::restore_midi(std::shared_ptr<db::VelkoDb> database) {
  midi_->load_mappings(midi::make_settings_store(std::move(database)));
}

// Follows build_schedule: null changes nothing, and the store is published under the slot's lock
// once it is complete.
void Automation::build_scripts(std::shared_ptr<db::VelkoDb> database) {
  if (!database) return;
  auto store = std::make_shared<script::AutomationScriptStore>(std::move(database));
  std::lock_guard lock(scripts_->mutex);
  scripts_->value = std::move(store);
}

void Automation::set_app_handle(std::shared_ptr<support::AppHandle> app) {
  midi_->set_app_handle(std::move(app));
}

schedule::ScheduleListing Automation::list_schedule_blocks(const std::optional<std::string>& start,
                                                           const std::optional<std::string>& end) {
  std::lock_guard lock(schedule_->mutex);
  if (!schedule_->value) return {};
  return schedule_->value->list_blocks(start, end);
}

std::expected<void, std::string> Automation::add_schedule_block(const schedule::ScheduleBlock& block) {
  std::lock_guard lock(schedule_->mutex);
  if (!schedule_->value) return db::database_not_ready();
  return schedule_->value->add_block(block);
}

// A missing calendar is an error here, not false, so callers can tell it apart from the calendar's
// own false.
std::expected<bool, std::string> Automation::update_schedule_block(const schedule::ScheduleBlock& block) {
  std::lock_guard lock(schedule_->mutex);
  if (!schedule_->value) return db::database_not_ready();
  return schedule_->value->update_block(block);
}

std::expected<bool, std::string> Automation::delete_schedule_block(const std::string& id) {
  std::lock_guard lock(schedule_->mutex);
  if (!schedule_->value) return db::database_not_ready();
  return schedule_->value->delete_block(id);
}

}  // namespace app_lib::app
