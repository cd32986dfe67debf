// The engine's automation operations: the calendar slot and the MIDI store's start-up.
#include "audio/engine.h"
#include "midi/db_settings.h"
#include "schedule/db_store.h"
#include "schedule/schedule_engine.h"

namespace app_lib::audio {

void AudioEngine::build_schedule(std::shared_ptr<db::VelkoDb> database) {
  // A null database leaves the slot as it was, so an engine without a calendar keeps giving its
  // empty answers.
  if (!database) return;
  auto calendar = std::make_shared<schedule::ScheduleEngine>(schedule::make_schedule_store(std::move(database)));
  // The calendar is complete before the lock is taken, so other calls wait only for the
  // assignment.
  std::lock_guard lock(schedule->mutex);
  schedule->value = std::move(calendar);
}

void AudioEngine::restore_midi(std::shared_ptr<db::VelkoDb> database) {
  midi->load_mappings(midi::make_settings_store(std::move(database)));
}

std::vector<schedule::ScheduleBlock> AudioEngine::list_schedule_blocks(const std::optional<std::string>& start,
                                                                       const std::optional<std::string>& end) {
  std::lock_guard lock(schedule->mutex);
  if (!schedule->value) return {};
  return schedule->value->list_blocks(start, end);
}

std::expected<void, std::string> AudioEngine::add_schedule_block(const schedule::ScheduleBlock& block) {
  std::lock_guard lock(schedule->mutex);
  // An empty expected<void> is the success value, so the caller sees no error although nothing was
  // stored.
  if (!schedule->value) return {};
  return schedule->value->add_block(block);
}

std::expected<bool, std::string> AudioEngine::update_schedule_block(const schedule::ScheduleBlock& block) {
  std::lock_guard lock(schedule->mutex);
  // This is a held value of false, not an error. Testing the expected itself still gives true, so
  // callers must look at the value inside.
  if (!schedule->value) return false;
  return schedule->value->update_block(block);
}

std::expected<bool, std::string> AudioEngine::delete_schedule_block(const std::string& id) {
  std::lock_guard lock(schedule->mutex);
  if (!schedule->value) return false;
  return schedule->value->delete_block(id);
}

}  // namespace app_lib::audio
