// The engine facade: the one object the command layer and both front doors talk to.
// It owns the subsystems below and forwards each operation to the one that owns the
// state; no state of its own is public.
//
//   auto engine = AudioEngine::create();             // opens the default output device
//   if (!engine) fatal(engine.error().debug());
//   (*engine)->set_app_handle(app);                  // start-up wiring: databases, restore, reporter
//   (*engine)->set_crossfader(0.3f, 1);
//   (*engine)->load_track(false, "/music/a.flac", true);   // deck A, auto-play
//
// Subsystems (each header states its own lock discipline and thread contract):
//   Events            the application handle events leave through        (events.h)
//   EngineStorage     data folder, engine database slot, settings writer  (engine_storage.h)
//   ProcessingChains  effect registry, master and input-slot chains        (chains.h)
//   DeckMixer         decks, mixer, output device and stream, meters      (deck_mixer.h)
//   PlayQueue         the play queue                                       (play_queue.h)
//   BroadcastControl  configuration, profiles, run control, sleep guard    (broadcast_control.h)
//   LibraryService    the media library slot and the scan driver           (library_service.h)
//   Automation        calendar and MIDI; scripts join here                 (automation.h)
//   Soundboard        cart wall: pads, banks, their rows, manifests        (soundboard.h)
// and the threads they share: the background worker whose lanes run deck loads, scans
// and the waveform back-fill (engine_worker.h), and the reporter (reporter.h). The
// destructor stops and joins every thread the engine started before anything goes.
//
// Thread contract: every method may be called from any non-real-time thread. The render
// callback never sees the engine: it holds copies of the shared parts (RenderLinks)
// and only try-locks them. Lock order across subsystems: broadcast run control, then
// the database slot, then the graph, the queue list, the compliance configuration and
// the sleep guard, then the application handle; a deck's metadata after the graph and
// the handle; every database connection's own mutex innermost.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation.h"
#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/engine_worker.h"
#include "app/events.h"
#include "app/library_service.h"
#include "app/play_queue.h"
#include "app/program_taps.h"
#include "app/reporter.h"
#include "app/settings.h"
#include "app/soundboard.h"
#include "library/playlists/entry.h"
#include "media/metadata.h"
#include "media/tag_writer.h"

namespace app_lib::app {

class AudioEngine {
 public:
  // Builds the engine and opens the output stream on the host's default output device.
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create();
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create(std::shared_ptr<audio::AudioHost> host);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // ---- application handle and start-up wiring (engine_wiring.cpp) -------------
  // Stores the handle events go through (nothing else of the start-up wiring).
  void attach_app_handle(std::shared_ptr<support::AppHandle> app);
  // The whole start-up wiring: data folder, databases, restore, reporter thread.
  void set_app_handle(std::shared_ptr<support::AppHandle> app);
  // Starts the reporter once (again after a stop); it runs until the engine goes.
  void spawn_reporter_thread();

  // ---- devices, mixer and decks (engine_decks.cpp) ------------------------------
  std::vector<audio::AudioDeviceInfo> list_audio_devices();  // outputs, then inputs
  std::vector<audio::AudioDeviceInfo> list_input_devices();
  // Builds and starts a stream on `device`, and only then replaces the running one.
  std::expected<void, EngineError> open_output_device(const audio::AudioDevice& device);
  // By exact name; "Device not found: {}" when no output device has it.
  std::expected<void, EngineError> select_output_device(std::string_view name);
  // Each mixer change also stores the session state.
  void set_master_volume(float value);
  void set_deck_volume(std::string_view deck, float value);
  void set_crossfader(float position, std::uint8_t curve);
  void set_mon_enabled(bool enabled);
  audio::MeterSample meter_snapshot();
  AudioPerformanceMetrics performance_metrics() const;
  // Logs "[broadcast] tap queue full; dropped {} frame(s)" once for each warning the
  // render callback left (the 1st, 500th, ... drop of a stream); for a non-real-time thread.
  void log_tap_warning();
  // Emits "loading" now, decodes on the deck's worker lane, then "paused"/"playing" or
  // "error". With `start_secs` above 0 the loaded deck is moved there (paused) and one
  // plain state event follows instead of "paused"/"playing". A newer load or an unload
  // of the deck stops this one early; it then emits nothing more.
  void load_track(bool deck_b_flag, std::string path, bool auto_play, std::optional<double> start_secs = std::nullopt);
  // The transport commands: the operation, then a "deck-state-changed" event.
  void play_deck(std::string_view deck);
  void pause_deck(std::string_view deck);
  void stop_deck(std::string_view deck);
  void unload_deck(std::string_view deck);
  void seek_deck(std::string_view deck, double position_secs);

  // ---- session and shutdown (engine_session.cpp) ---------------------------------
  // Every call stores the current mixer and deck state; writes go through one
  // ordered writer, so the stored value is always the latest change.
  void save_session_state_debounced();
  settings::SessionState capture_session_state();
  // The close-request flush: queue, processing chains, broadcast configuration and
  // session, synchronously.
  void flush_all();

  // ---- processing chains (engine_chains.cpp) ----------------------------------------
  // Every edit stores the chain it changed ("dsp_master", "dsp_mic_0" .. "dsp_mic_7")
  // through the ordered settings writer; the caller never waits for the database.
  // Master chain: "DSP effect '{}' not found in registry" for an unknown id.
  std::expected<void, std::string> add_dsp_processor(std::string_view id);
  // "DSPChain: no processor at index {}" or the effect's refusal; stored on success only.
  std::expected<void, std::string> dsp_set_param(std::size_t index, std::string_view key, float value);
  // A shift (0 -> 2 turns A, B, C into B, C, A); out-of-range indexes change and store nothing.
  void dsp_move_processor(std::size_t from, std::size_t to);
  void dsp_remove_processor(std::size_t index);
  // The empty text or the joined load records; "DSP config parse error: {}" leaves the
  // chain as it was. Stores nothing.
  std::expected<std::string, std::string> load_dsp_config(std::string_view json);
  // The master chain as two-space indented JSON; stores nothing.
  std::expected<std::string, std::string> save_dsp_config();
  // Off passes the programme through unprocessed; the effects stay.
  void set_dsp_enabled(bool enabled);
  bool dsp_enabled();
  audio::dsp::ChainSnapshot dsp_snapshot();
  void save_dsp_master_debounced();
  // Input-slot chains, slot 0 to 7 ("mic1" to "mic8"): "Unknown DSP processor: {}".
  std::expected<void, std::string> add_mic_dsp_processor(std::size_t slot, std::string_view id);
  std::expected<void, std::string> mic_dsp_set_param(std::size_t slot, std::size_t index, std::string_view key,
                                                     float value);
  // A swap (0 <-> 2 turns A, B, C into C, B, A); out-of-range indexes change and store nothing.
  void mic_dsp_move_processor(std::size_t slot, std::size_t from, std::size_t to);
  void mic_dsp_remove_processor(std::size_t slot, std::size_t index);
  // "Unknown preset: {}"; the chain is then prepared for the engine rate, in stereo.
  std::expected<void, std::string> load_mic_dsp_preset(std::size_t slot, std::string_view name);
  // Off bypasses the slot's chain and keeps its effects (in memory and stored).
  void set_mic_dsp_enabled(std::size_t slot, bool enabled);
  // Switched on and holding at least one effect.
  bool mic_dsp_enabled(std::size_t slot);
  audio::dsp::ChainSnapshot mic_dsp_snapshot(std::size_t slot);
  void save_dsp_mic_debounced(std::size_t slot);
  // Start-up: the stored chains, prepared for the running stream.
  void restore_chains();

  // ---- application settings (engine_settings.cpp) --------------------------------
  // The stored record (the whole default when absent or unreadable), with
  // programRecordingDir and complianceLoggerDir filled in from the default folders.
  settings::AppSettings app_settings();
  // Stores the record, hands its compliance part to the recorder and, while on air,
  // makes the sleep guard follow it. The error says the record could not be stored
  // ("Database is not ready or failed to open", "Failed to save settings: …"); the
  // recorder and the guard follow it either way.
  std::expected<void, std::string> save_app_settings(const settings::AppSettings& s);

  // ---- play queue (engine_queue.cpp) ---------------------------------------------
  void queue_push(library::playlists::PlaylistEntry entry);
  void queue_push_urgent(library::playlists::PlaylistEntry entry);
  bool queue_remove(std::size_t index);
  bool queue_reorder(std::size_t from, std::size_t to);
  void queue_clear();
  std::optional<library::playlists::PlaylistEntry> queue_peek_next();
  std::vector<QueueEntry> queue_snapshot();
  // Takes the head entry onto the deck (paused); nothing at all with an empty queue.
  void queue_load_next(std::string_view deck);
  void emit_queue_changed();
  // Rewrites the stored queue at once from a snapshot.
  void save_queue_debounced();
  void restore_broadcast_queue();

  // ---- broadcast (engine_broadcast.cpp) -------------------------------------------
  broadcast::BroadcastCfg get_broadcast_cfg();
  // Replaces the whole configuration (a running pipeline keeps its copy) and stores it
  // in the background (a refused write is logged once).
  void configure_broadcast(broadcast::BroadcastCfg cfg);
  // The new profile's id, or why it was not stored.
  std::expected<std::string, std::string> save_broadcast_profile(std::string_view name);
  bool load_broadcast_profile(std::string_view id);
  std::vector<db::DbBroadcastProfile> list_broadcast_profiles();
  // True when a profile was deleted, false when there was none; an error when the
  // database could not delete it.
  std::expected<bool, std::string> delete_broadcast_profile(std::string_view id);
  // Start-up: the stored configuration replaces the default when it reads cleanly.
  void restore_broadcast_cfg();
  // Starts and stops are serialised: two starts at once build one pipeline.
  std::expected<void, std::string> start_broadcast();
  std::expected<void, std::string> start_broadcast_with_cfg(broadcast::BroadcastCfg cfg);
  void stop_broadcast();
  std::expected<void, std::string> start_broadcast_output(std::string_view output_id);
  void stop_broadcast_output(std::string_view output_id);
  broadcast::BroadcastStatus broadcast_status();
  // Pipeline metadata and the "broadcast-now-playing" event for a manual update.
  void update_now_playing(broadcast::BroadcastNowPlaying record);
  // Hands the compliance-logger settings to the recorder, replacing its configuration
  // whole; never waits and never takes the database slot (callers may hold it).
  void sync_recorder_settings(const settings::AppSettings& s);
  std::filesystem::path default_recording_dir();
  std::filesystem::path default_compliance_dir();
  bool is_sleep_prevention_enabled();
  void acquire_sleep_lock();
  void release_sleep_lock();

  // ---- media library and files (engine_library.cpp) -------------------------------
  // Opens library.db into the library slot; on failure logs
  // "[library] Failed to open database: {}" and leaves the slot empty.
  bool open_library(const std::string& db_path);
  // Queues a scan on the worker and returns at once; progress and completion arrive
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
  // Files read or written directly (no engine state; blocking, for the worker pool).
  std::expected<std::vector<float>, std::string> generate_waveform(const std::string& path, std::size_t buckets);
  std::expected<media::TrackMetadata, std::string> file_metadata(const std::string& path);
  std::optional<std::string> cover_art(const std::string& path);
  std::expected<void, std::string> tag_audio_file(const std::string& path, const media::TagValues& values);

  // ---- automation (engine_automation.cpp) ------------------------------------------
  // Start-up steps: the calendar from the opened database, the MIDI store's restore.
  void build_schedule(std::shared_ptr<db::VelkoDb> database);
  void restore_midi(std::shared_ptr<db::VelkoDb> database);
  // Each holds the calendar slot for the whole call; without a calendar the list
  // is empty, add does nothing and update and delete answer false.
  std::vector<schedule::ScheduleBlock> list_schedule_blocks(const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end);
  std::expected<void, std::string> add_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> update_schedule_block(const schedule::ScheduleBlock& block);
  std::expected<bool, std::string> delete_schedule_block(const std::string& id);
  // MIDI: port names (nothing is opened), mappings (saved before they answer), learning.
  std::expected<void, std::string> open_midi_port(const std::string& name);
  void close_midi_port(const std::string& name);
  std::vector<std::string> open_midi_ports();
  std::vector<midi::MidiMapping> midi_mappings();
  std::expected<midi::MidiMapping, std::string> add_midi_mapping(midi::MidiSource source, midi::MidiTarget target);
  std::expected<void, std::string> remove_midi_mapping(const std::string& id);
  void start_midi_learn();
  void stop_midi_learn();

  // ---- soundboard (engine_soundboard.cpp) --------------------------------------------
  // Start-up step: seeds the built-in bank when needed and loads every stored pad.
  void restore_soundboard(std::shared_ptr<db::VelkoDb> database, const std::filesystem::path& sounds_folder);
  // Voices: an unknown pad id changes nothing. Gains are clamped to 0..2.
  void trigger_pad(std::string_view pad_id);
  void stop_pad(std::string_view pad_id);
  void set_pad_loop(std::string_view pad_id, bool looping);
  void set_pad_volume(std::string_view pad_id, float gain);
  void set_soundboard_volume(float gain);
  void set_pad_fadein(std::string_view pad_id, std::uint32_t ms);
  void set_pad_fadeout(std::string_view pad_id, std::uint32_t ms);
  std::vector<BankInfo> get_soundboard_banks();
  std::vector<SoundPadInfo> get_soundboard_bank_pads(std::string_view bank_id);
  // True when the bank list holds the bank; changes nothing.
  bool switch_soundboard_bank(std::string_view bank_id);
  // Blocking (decodes): for the worker pool.
  std::expected<SoundPadInfo, std::string> create_cart_pad(const db::DbCartPad& pad);
  std::expected<SoundPadInfo, std::string> update_cart_pad(const db::DbCartPad& pad);
  bool delete_cart_pad(std::string_view pad_id);
  std::expected<std::optional<std::string>, std::string> create_cart_bank(std::string_view name);
  bool delete_cart_bank(std::string_view bank_id);
  // Blocking (decodes): the manifest's pads into slots 0, 1, ..., nothing stored.
  std::expected<std::vector<SoundPadInfo>, std::string> load_soundboard(const std::filesystem::path& manifest);

 private:
  explicit AudioEngine(std::shared_ptr<audio::AudioHost> host);
  // Tests reach the shared parts through this (tests/common/engine_probe.h).
  friend class EngineProbe;

  // Members are made in this order and released in reverse. The destructor first stops
  // and joins the reporter and the worker (its running tasks see their stop request),
  // then stops the output stream, so no thread or callback runs while the rest goes.
  ProgramTaps taps_;
  Events events_;
  EngineStorage storage_;
  // Before the mixer: every renderer and stream opening reaches the chains.
  ProcessingChains chains_{storage_};
  support::BackgroundWorker worker_{engine_worker_lanes()};
  Reporter reporter_;
  DeckMixer mixer_;
  PlayQueue queue_;
  BroadcastControl broadcast_;
  LibraryService library_;
  Automation automation_;
  // Its voices belong to the mixer, which hands them to every renderer.
  Soundboard soundboard_{mixer_.pad_voices(), [this] { return mixer_.sample_rate(); }};
  // Later subsystems join here in this order, each in its own header under src/app/:
  // input slots with PFL and talkback, playlists, smart playlists,
  // recorder (docs/architecture.md, "Where later subsystems plug in").
};

}  // namespace app_lib::app
