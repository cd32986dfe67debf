// The broadcast subsystem: the current streaming configuration and the saved profiles,
// run control (the pipeline in its slot, the tap the render callback feeds, the encoder
// thread between them), the sleep guard while on air, and the compliance-logger
// configuration handed to the master recorder.
//
//   BroadcastControl broadcast(taps, events, storage, mixer);
//   broadcast.configure(cfg);              // stored through the ordered settings writer
//   if (auto r = broadcast.start(); !r) return r.error();
//   broadcast.stop();                      // the encoder drains the tap, then the pipeline stops
//
// Thread contract: any non-real-time thread. Starts and stops are serialised by the run
// control mutex, which comes first in every lock order (control, then the database slot,
// then the sleep guard's order; control, then the pipeline slot, then the graph). The
// configuration, the pipeline slot, the encoder thread, the sleep guard and the
// compliance configuration each have their own mutex; the status takes configuration,
// then pipeline. No lock is held while logind answers: a start or stop stamps its
// sleep request under the run control and applies it after releasing it (the same for
// a settings save, under the database slot). The render callback reaches only the tap
// slot and the running flag (ProgramTaps) and only try-locks. The engine's events,
// storage and decks outlive this.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/broadcast_encoder.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/events.h"
#include "app/program_taps.h"
#include "app/settings.h"
#include "app/sleep_prevention.h"
#include "audio/guarded.h"
#include "broadcast/compliance_config.h"
#include "broadcast/config.h"
#include "broadcast/now_playing.h"
#include "broadcast/status.h"

namespace app_lib::db {
struct DbBroadcastProfile;
class VelkoDb;
}  // namespace app_lib::db

namespace app_lib::app {

class BroadcastControl {
 public:
  BroadcastControl(ProgramTaps taps, const Events& events, const EngineStorage& storage, const DeckMixer& mixer)
      : taps_(std::move(taps)), events_(events), storage_(storage), mixer_(mixer) {}
  BroadcastControl(const BroadcastControl&) = delete;
  BroadcastControl& operator=(const BroadcastControl&) = delete;

  // ---- configuration and profiles (broadcast_profiles.cpp) ----
  broadcast::BroadcastCfg config() const;
  // Replaces the whole configuration (a running pipeline keeps its copy) and stores it.
  // Fails (changing nothing) on an output whose settings no pipeline could use.
  std::expected<void, std::string> configure(broadcast::BroadcastCfg cfg);
  // The configuration as stored text (the close-request flush writes it).
  std::string config_text() const;
  std::expected<std::string, std::string> save_profile(std::string_view name);
  bool load_profile(std::string_view id);
  std::vector<db::DbBroadcastProfile> list_profiles();
  std::expected<bool, std::string> delete_profile(std::string_view id);
  // Start-up: the stored configuration replaces the default when it reads cleanly.
  void restore_config();

  // ---- run control (broadcast_control.cpp) ----
  std::expected<void, std::string> start();
  std::expected<void, std::string> start_with(const broadcast::BroadcastCfg& cfg);
  void stop();
  std::expected<void, std::string> start_output(std::string_view output_id);
  void stop_output(std::string_view output_id);
  broadcast::BroadcastStatus status() const;
  bool running() const;
  // Pipeline metadata and the "broadcast-now-playing" event for a manual update.
  void update_now_playing(broadcast::BroadcastNowPlaying record);

  // ---- recorder configuration and sleep prevention (broadcast_power.cpp) ----
  // Replaces the recorder's compliance configuration whole from the settings; never
  // waits and never takes the database slot (callers may hold it).
  void sync_recorder_settings(const settings::AppSettings& s);
  std::optional<broadcast::ComplianceLoggerConfig> compliance_config() const;
  // The stored setting (true without a database or a stored record).
  bool sleep_prevention_enabled() const;
  void acquire_sleep_lock();
  void release_sleep_lock();
  // For a caller that decides under its own lock: stamp there (nothing while off air;
  // a stop stamps its own release after it clears the running flag), apply after
  // releasing it.
  std::optional<SleepPrevention::Request> stamp_sleep_lock_while_on_air(bool hold) {
    return sleep_.stamp_if([this] { return running(); }, hold);
  }
  void apply_sleep_lock(SleepPrevention::Request request) { sleep_.apply(request); }

 private:
  using SleepAfter = std::optional<SleepPrevention::Request>;
  // The stored "prevent sleep during broadcast" setting (true without a database or record).
  static bool prevention_setting(db::VelkoDb* db);
  // Runs `fn(sleep_after)` under the run control, then the sleep request it stamped.
  template <class Fn>
  auto under_control(Fn fn);
  std::expected<void, std::string> start_locked(const broadcast::BroadcastCfg& cfg, SleepAfter& sleep_after);
  void stop_locked(SleepAfter& sleep_after);
  std::expected<void, std::string> start_output_locked(std::string_view output_id, SleepAfter& sleep_after);
  void stop_output_locked(std::string_view output_id, SleepAfter& sleep_after);

  ProgramTaps taps_;
  const Events& events_;
  const EngineStorage& storage_;
  const DeckMixer& mixer_;
  // Members go in reverse order of release: the encoder thread is joined before the
  // pipeline it feeds is released.
  mutable audio::Guarded<broadcast::BroadcastCfg> cfg_;
  std::shared_ptr<PipelineSlot> pipeline_ = std::make_shared<PipelineSlot>();
  audio::Guarded<EncoderThread> encoder_thread_;
  SleepPrevention sleep_;
  mutable audio::Guarded<std::optional<broadcast::ComplianceLoggerConfig>> compliance_;
  std::mutex control_;
};

}  // namespace app_lib::app
