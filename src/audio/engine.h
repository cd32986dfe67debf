// The one engine object of the process: decks, mixer controls, meters and the
// program output stream; later areas add their parts in their own sections.
//
//   auto engine = AudioEngine::create();             // opens the default output device
//   if (!engine) fatal(engine.error().debug());
//   (*engine)->set_crossfader(0.3f, 1);
//   (*engine)->load_track(false, "/music/a.flac", true);   // deck A, auto-play
//
// Fields are public and keep the documented order; each is an atomic, a value
// behind its own mutex or a shared part handed to the render callback. Operations
// of other areas live in engine_<area>.cpp files.
//
// Thread contract: every method may be called from any non-real-time thread. The
// render callback never sees the engine: it holds copies of the shared fields
// (RenderLinks) and only try-locks them. Lock order: `graph` before a deck's
// metadata; `app_handle` is held while an event is emitted.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_host.h"
#include "broadcast/config.h"
#include "broadcast/now_playing.h"
#include "broadcast/status.h"
#include "audio/engine_broadcast.h"
#include "audio/deck.h"
#include "broadcast/compliance_config.h"
#include "audio/device.h"
#include "audio/guarded.h"
#include "audio/meter.h"
#include "audio/queue.h"
#include "audio/render.h"
#include "library/track_records.h"
#include "midi/engine.h"
#include "support/app_handle.h"
#include "support/json_value.h"
#include "support/latest_writer.h"
#include "app/settings.h"

namespace app_lib::db {
class VelkoDb;
struct DbBroadcastProfile;
struct DbQueueEntry;
}

namespace app_lib::library {
class MediaLibrary;
}

namespace app_lib::schedule {
class ScheduleEngine;
struct ScheduleBlock;
}

namespace app_lib::audio {

// Output-device errors; text() is what the device commands answer, debug() the
// form the fatal start-up message carries.
struct EngineError {
  enum class Kind { NoOutputDevice, DeviceNotFound, StreamBuild, StreamPlay };
  Kind kind;
  std::string detail;  // device name or the device layer's own text

  std::string text() const;
  std::string debug() const;
};

struct AudioPerformanceMetrics {
  std::uint64_t underrun_count = 0;
  std::uint64_t overrun_count = 0;
  std::uint64_t dropped_broadcast_frames = 0;
  std::uint64_t max_callback_time_us = 0;
  std::uint64_t last_callback_time_us = 0;
  std::uint32_t active_sample_rate = 0;

  support::Json to_json() const;
};

// The stream configuration of the running program output.
struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
};

using AppHandleSlot = Guarded<std::shared_ptr<support::AppHandle>>;

class AudioEngine {
 public:
  // Builds the engine and opens the output stream on the host's default output device.
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create();
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create(std::shared_ptr<AudioHost> host);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // ---- application handle --------------------------------------------------
  // Stores the handle events go through (nothing else of the start-up wiring).
  void attach_app_handle(std::shared_ptr<support::AppHandle> app);

  // ---- devices and the output stream (engine_output.cpp) -------------------
  std::vector<AudioDeviceInfo> list_audio_devices();  // outputs, then inputs
  std::vector<AudioDeviceInfo> list_input_devices();
  // Builds and starts a stream on `device`, and only then replaces the running one.
  std::expected<void, EngineError> open_output_device(const AudioDevice& device);
  // By exact name; "Device not found: {}" when no output device has it.
  std::expected<void, EngineError> select_output_device(std::string_view name);

  // ---- mixer (engine_mixer.cpp) ---------------------------------------------
  void set_master_volume(float value);
  void set_deck_volume(std::string_view deck, float value);
  void set_crossfader(float position, std::uint8_t curve);
  void set_mon_enabled(bool enabled);
  MeterSample meter_snapshot();
  AudioPerformanceMetrics performance_metrics() const;
  // Logs "[broadcast] tap queue full; dropped {} frame(s)" once for each warning the
  // render callback left (the 1st, 500th, ... drop of a stream); for a non-real-time thread.
  void log_tap_warning();

  // ---- decks (engine_decks.cpp) ----------------------------------------------
  std::shared_ptr<DeckControl> deck_for(std::string_view deck) const { return is_deck_b(deck) ? deck_b : deck_a; }
  // Emits "loading" now, decodes on a worker, then "paused"/"playing" or "error".
  // With `start_secs` above 0 the loaded deck is moved there (paused) and one plain
  // state event follows instead of "paused"/"playing".
  void load_track(bool deck_b_flag, std::string path, bool auto_play, std::optional<double> start_secs = std::nullopt);
  // The transport commands: the operation, then a "deck-state-changed" event.
  void play_deck(std::string_view deck);
  void pause_deck(std::string_view deck);
  void stop_deck(std::string_view deck);
  void unload_deck(std::string_view deck);
  void seek_deck(std::string_view deck, double position_secs);

  // ---- media library (engine_library.cpp) ------------------------------------
  // Opens library.db into the library slot; on failure logs
  // "[library] Failed to open database: {}" and leaves the slot empty.
  bool open_library(const std::string& db_path);
  // Starts a scan thread and returns at once; progress and completion arrive
  // as "library-scan-progress" and "library-scan-complete" events, followed by
  // the waveform back-fill. Scans run one after another; library commands
  // interleave with them between files.
  void scan_paths(std::vector<std::string> paths);
  // The library facades: "Library not ready" while the slot is empty, else the
  // library's own answer or its error text.
  std::expected<library::LibraryStats, std::string> library_stats();
  std::expected<std::vector<library::LibraryTrack>, std::string> get_library_tracks(const library::TrackFilter& filter);
  std::expected<std::vector<library::LibraryTrack>, std::string> search_library(const std::string& query);
  std::expected<std::optional<library::LibraryTrack>, std::string> get_track_by_path(const std::string& path);
  std::expected<std::vector<std::string>, std::string> get_library_genres();
  std::expected<bool, std::string> update_library_track(std::int64_t id, const library::TrackMetadataUpdate& update);
  // Same update for each id in order; counts changed rows; the first error stops it.
  std::expected<std::uint64_t, std::string> bulk_update_library_tracks(const std::vector<std::int64_t>& ids,
                                                                       const library::TrackMetadataUpdate& update);
  std::expected<bool, std::string> relocate_library_track(const std::string& old_path, const std::string& new_path);
  std::expected<std::uint64_t, std::string> relocate_library_folder(const std::string& old_folder,
                                                                    const std::string& new_folder);
  std::expected<bool, std::string> delete_track_from_library(const std::string& path);
  std::expected<std::vector<std::string>, std::string> get_missing_library_tracks();
  std::expected<bool, std::string> set_library_track_waveform(const std::string& path, const std::vector<float>& peaks);

  // ---- start-up wiring (engine_wiring.cpp) ------------------------------------
  // The whole start-up wiring: data folder, databases, restore, reporter thread.
  void set_app_handle(std::shared_ptr<support::AppHandle> app);

  // ---- session and shutdown (engine_session.cpp) ------------------------------
  // Every call stores the current mixer and deck state; writes go through one
  // ordered writer, so the stored value is always the latest change.
  void save_session_state_debounced();
  settings::SessionState capture_session_state();
  // The close-request flush: queue, chains, broadcast configuration and session, synchronously.
  void flush_all();

  // ---- play queue (engine_queue.cpp) ------------------------------------------
  void queue_push(library::playlists::PlaylistEntry entry);
  void queue_push_urgent(library::playlists::PlaylistEntry entry);
  bool queue_remove(std::size_t index);
  bool queue_reorder(std::size_t from, std::size_t to);
  void queue_clear();
  // Takes the head entry onto the deck (paused); nothing at all with an empty queue.
  void queue_load_next(std::string_view deck);
  void emit_queue_changed();
  // Rewrites the stored queue at once from a snapshot.
  void save_queue_debounced();
  void restore_broadcast_queue();

  // ---- reporter thread (reporter.cpp) ------------------------------------------
  void spawn_reporter_thread();

  // ---- broadcast configuration and profiles (engine_broadcast_config.cpp) ----
  broadcast::BroadcastCfg get_broadcast_cfg();
  // Replaces the whole configuration (a running pipeline keeps its copy) and stores it.
  void configure_broadcast(broadcast::BroadcastCfg cfg);
  std::optional<std::string> save_broadcast_profile(std::string_view name);
  bool load_broadcast_profile(std::string_view id);
  std::vector<db::DbBroadcastProfile> list_broadcast_profiles();
  bool delete_broadcast_profile(std::string_view id);
  // Start-up: the stored configuration replaces the default when it reads cleanly.
  void restore_broadcast_cfg();

  // ---- broadcast run control (engine_broadcast.cpp) ------------------------------
  // Starts and stops are serialised: two starts at once build one pipeline.
  std::expected<void, std::string> start_broadcast();
  std::expected<void, std::string> start_broadcast_with_cfg(broadcast::BroadcastCfg cfg);
  void stop_broadcast();
  std::expected<void, std::string> start_broadcast_output(std::string_view output_id);
  void stop_broadcast_output(std::string_view output_id);
  broadcast::BroadcastStatus broadcast_status();
  // Pipeline metadata and the "broadcast-now-playing" event for a manual update.
  void update_now_playing(broadcast::BroadcastNowPlaying record);

  // ---- recorder folders and sleep prevention (engine_recording.cpp) ---------------
  // Hands the compliance-logger settings to the recorder, replacing its configuration
  // whole; never waits and never takes the database slot (callers may hold it).
  void sync_recorder_settings(const settings::AppSettings& s);
  std::filesystem::path default_recording_dir();
  std::filesystem::path default_compliance_dir();
  bool is_sleep_prevention_enabled();
  void acquire_sleep_lock();
  void release_sleep_lock();

  // ---- automation (engine_automation.cpp) -------------------------------------
  // Start-up steps: the calendar from the opened database, the MIDI store's restore.
  void build_schedule(std::shared_ptr<db::VelkoDb> database);
  void restore_midi(std::shared_ptr<db::VelkoDb> database);
  // Each holds the `schedule` slot for the whole call; without a schedule engine the list
  // is empty, add does nothing and update and delete answer false.
  std::vector<schedule::ScheduleBlock> list_schedule_blocks(const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end);
  std::expected<void, std::string> add_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> update_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> delete_schedule_block(const std::string& id);

  // ---- fields, in the documented order -----------------------------------------
  Guarded<std::unique_ptr<AudioStream>> output_stream;
  std::shared_ptr<DeckControl> deck_a = DeckControl::create();
  std::shared_ptr<DeckControl> deck_b = DeckControl::create();
  std::shared_ptr<Guarded<GraphControl>> graph = std::make_shared<Guarded<GraphControl>>();
  std::shared_ptr<Guarded<MeterSample>> meters = std::make_shared<Guarded<MeterSample>>();
  std::shared_ptr<AppHandleSlot> app_handle = std::make_shared<AppHandleSlot>();
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<std::atomic<bool>> monitor_muted = std::make_shared<std::atomic<bool>>(true);
  // Broadcast side of the render callback: the tap feeds only while broadcast_running
  // is true (release store by the broadcast start, acquire load by the callback).
  std::shared_ptr<std::atomic<bool>> broadcast_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TapSlot> broadcast_tap = std::make_shared<TapSlot>();
  std::shared_ptr<Guarded<std::shared_ptr<db::VelkoDb>>> db = std::make_shared<Guarded<std::shared_ptr<db::VelkoDb>>>();
  Counter underrun_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter overrun_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter dropped_broadcast_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter max_callback_time_us = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter last_callback_time_us = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The master recorder's frame input, fed while its active flag is set.
  std::shared_ptr<RecorderInput> recorder_input = std::make_shared<RecorderInput>();
  Counter tap_warning = std::make_shared<std::atomic<std::uint64_t>>(0);
  Guarded<std::optional<OutputConfig>> output_config;
  std::shared_ptr<AudioHost> host;
  // Broadcast run state. Members go in reverse order, so the encoder thread is joined
  // before the pipeline it feeds is released.
  Guarded<broadcast::BroadcastCfg> broadcast_cfg;
  std::shared_ptr<PipelineSlot> pipeline = std::make_shared<PipelineSlot>();
  Guarded<EncoderThread> encoder_thread;
  Guarded<std::unique_ptr<SleepGuard>> sleep_guard;
  // The recorder's compliance configuration, taken by the master recorder when it runs.
  Guarded<std::optional<broadcast::ComplianceLoggerConfig>> compliance_config;
  std::mutex broadcast_control;
  // Empty until the start-up wiring opens library.db.
  std::shared_ptr<Guarded<std::shared_ptr<library::MediaLibrary>>> library =
      std::make_shared<Guarded<std::shared_ptr<library::MediaLibrary>>>();
  // Automation: the calendar (absent until start-up has opened the database) and the MIDI store.
  std::shared_ptr<Guarded<std::shared_ptr<schedule::ScheduleEngine>>> schedule =
      std::make_shared<Guarded<std::shared_ptr<schedule::ScheduleEngine>>>();
  std::shared_ptr<midi::MidiEngine> midi = std::make_shared<midi::MidiEngine>();

  std::shared_ptr<BroadcastQueue> queue = std::make_shared<BroadcastQueue>();
  Guarded<std::optional<std::string>> app_data_dir;
  // Orders the settings writes that may race (session state, broadcast configuration):
  // the stored value of each key is always its latest change. Made when the database opens.
  Guarded<std::shared_ptr<support::LatestWriter>> settings_writer;

 private:
  explicit AudioEngine(std::shared_ptr<AudioHost> h) : host(std::move(h)) {}
  RenderLinks render_links() const;
};

// The stored form of the queue: one row per entry, sort order = position.
std::vector<db::DbQueueEntry> queue_rows(const std::vector<QueueEntry>& entries);

// Emits "deck-state-changed" for `deck` through the handle in `slot` (nothing
// without one); `state` replaces the derived state when given.
void emit_deck_event(AppHandleSlot& slot, const DeckControl& deck, std::string_view name,
                     std::optional<std::string_view> state = std::nullopt);

}  // namespace app_lib::audio
