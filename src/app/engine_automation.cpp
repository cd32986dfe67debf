// The facade's automation operations: forwarded to the automation subsystem.
#include "app/engine.h"

namespace app_lib::app {

// Forwards schedule and MIDI calls to one automation subsystem, which holds the state; nothing is
// cached or checked here. Calendar calls go to the subsystem itself, while port, mapping and learn
// calls go through the object its midi() returns. The two calls that take a shared database handle
// move it on, so the wrapper keeps no share of its own. Results and error strings come back
// unchanged.
void AudioEngine::build_schedule(std::shared_ptr<db::VelkoDb> database) {
  automation_.build_schedule(std::move(database));
}
void AudioEngine::restore_midi(std::shared_ptr<db::VelkoDb> database) {
  automation_.restore_midi(std::move(database));
}

schedule::ScheduleListing AudioEngine::list_schedule_blocks(const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end) {
  return automation_.list_schedule_blocks(start, end);
}

std::expected<void, std::string> AudioEngine::add_schedule_block(const schedule::ScheduleBlock& block) {
  return automation_.add_schedule_block(block);
}

// Test the expected before the bool inside it: an expected that holds false still converts to
// true, because it carries no error.
std::expected<bool, std::string> AudioEngine::update_schedule_block(const schedule::ScheduleBlock& block) {
  return automation_.update_schedule_block(block);
}

std::expected<bool, std::string> AudioEngine::delete_schedule_block(const std::string& id) {
  return automation_.delete_schedule_block(id);
}

std::expected<void, std::string> AudioEngine::open_midi_port(const std::string& name) {
  return automation_.midi().open_port(name);
}
void AudioEngine::close_midi_port(const std::string& name) {
  automation_.midi().close_port(name);
}
// Takes no name and returns a list, unlike open_midi_port one letter away, which acts on a single
// port.
std::vector<std::string> AudioEngine::open_midi_ports() {
  return automation_.midi().open_ports();
}
std::vector<midi::MidiMapping> AudioEngine::midi_mappings() {
  return automation_.midi().mappings();
}
std::expected<midi::MidiMapping, std::string> AudioEngine::add_midi_mapping(midi::MidiSource source,
                                                                            midi::MidiTarget target) {
  return automation_.midi().add_mapping(std::move(source), std::move(target));
}
std::expected<void, std::string> AudioEngine::remove_midi_mapping(const std::string& id) {
  return automation_.midi().remove_mapping(id);
}
void AudioEngine::start_midi_learn() {
  automation_.midi().start_learn();
}
void AudioEngine::stop_midi_learn() {
  automation_.midi().stop_learn();
}

}  // namespace app_lib::app
