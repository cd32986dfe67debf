// The facade's broadcast operations: forwarded to the broadcast subsystem.
#include "app/engine.h"
#include "db/broadcast_config.h"

namespace app_lib::app {

// Passes broadcast, recorder-setting and now-playing calls to three members: broadcast_ for
// configuration, profiles, run control and the sleep lock, now_playing_ for announcements, and
// settings_ for recorder settings and default folders. No state is kept here, so any rule on the
// order of configure, start and stop lives in the subsystem.
broadcast::BroadcastCfg AudioEngine::get_broadcast_cfg() {
  return broadcast_.config();
}
std::expected<void, std::string> AudioEngine::configure_broadcast(broadcast::BroadcastCfg cfg) {
  return broadcast_.configure(std::move(cfg));
}
std::expected<std::string, std::string> AudioEngine::save_broadcast_profile(std::string_view name) {
  return broadcast_.save_profile(name);
}
// A false comes without a reason, unlike save_broadcast_profile, which answers with an error text.
bool AudioEngine::load_broadcast_profile(std::string_view id) {
  return broadcast_.load_profile(id);
}
std::vector<db::DbBroadcastProfile> AudioEngine::list_broadcast_profiles() {
  return broadcast_.list_profiles();
}
std::expected<bool, std::string> AudioEngine::delete_broadcast_profile(std::string_view id) {
  return broadcast_.delete_profile(id);
}
void AudioEngine::restore_broadcast_cfg() {
  broadcast_.restore_config();
}

std::expected<void, std::string> AudioEngine::start_broadcast() {
  return broadcast_.start();
}
// Configuration and start go down as one subsystem call. Splitting it here into configure() and
// start() would let another thread's configuration slip in between.
std::expected<void, std::string> AudioEngine::start_broadcast_with_cfg(broadcast::BroadcastCfg cfg) {
  return broadcast_.start_with(std::move(cfg));
}
void AudioEngine::stop_broadcast() {
  broadcast_.stop();
}
std::expected<void, std::string> AudioEngine::start_broadcast_output(std::string_view output_id) {
  return broadcast_.start_output(output_id);
}
void AudioEngine::stop_broadcast_output(std::string_view output_id) {
  broadcast_.stop_output(output_id);
}
broadcast::BroadcastStatus AudioEngine::broadcast_status() {
  return broadcast_.status();
}
void AudioEngine::update_now_playing(broadcast::BroadcastNowPlaying record) {
  now_playing_.announce(std::move(record));
}

void AudioEngine::sync_recorder_settings(const settings::AppSettings& s) {
  settings_.sync_recorder(s);
}
std::filesystem::path AudioEngine::default_recording_dir() {
  return settings_.default_recording_dir();
}
std::filesystem::path AudioEngine::default_compliance_dir() {
  return settings_.default_compliance_dir();
}
bool AudioEngine::is_sleep_prevention_enabled() {
  return broadcast_.sleep_prevention_enabled();
}
// This layer neither pairs acquire with release nor looks at is_sleep_prevention_enabled first;
// the caller decides when each is called.
void AudioEngine::acquire_sleep_lock() {
  broadcast_.acquire_sleep_lock();
}
void AudioEngine::release_sleep_lock() {
  broadcast_.release_sleep_lock();
}

}  // namespace app_lib::app
