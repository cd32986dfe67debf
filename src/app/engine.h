// The engine facade: the one object the command layer and both front doors talk to.
// It owns the subsystems below and forwards each operation to the one that owns the
// state; no state of its own is public.
//
//   auto engine = AudioEngine::create();             // opens the default output device
//   if (!engine) fatal(engine.error().debug());
//   auto wired = (*engine)->set_app_handle(app);     // start-up wiring: databases, restore, reporter
//   (*engine)->set_crossfader(0.3f, 1);
//   (*engine)->load_track(support::Deck::A, "/music/a.flac", true);   // auto-play
//
// Subsystems (each header states its own lock discipline and thread contract):
//   Events            the application handle events leave through        (events.h)
//   EngineStorage     data folder, engine database slot, settings writer  (engine_storage.h)
//   ProcessingChains  effect registry, master and input-slot chains        (chains.h)
//   DeckMixer         decks, mixer, output device and stream, meters      (deck_mixer.h)
//   PlayQueue         the play queue                                       (play_queue.h)
//   BroadcastControl  configuration, profiles, run control, sleep guard    (broadcast_control.h)
//   LibraryService    the media library slot and the scan driver           (library_service.h)
//   Automation        calendar, script store and MIDI                     (automation.h)
//   Soundboard        cart wall: pads, banks, their rows, manifests        (soundboard.h)
//   LiveInputs        input slots, pre-fade listen, talkback               (live_inputs.h)
//   CuePlayer         the segue preview on the PFL output                  (cue_player.h)
//   SmartPlaylists    smart playlist store, evaluation, repeat windows     (smart_playlists.h)
//   Recorder          program recording, compliance logger, playout log    (recorder.h)
//   Playlists         playlist engine slot, deck playlists, standby source (playlists.h),
//                     with the reporter's end-of-track step (playlist_autoplay.h)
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
#include "app/automation_scripts.h"
#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/close_flush.h"
#include "app/cue_player.h"
#include "app/deck_feed.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/engine_worker.h"
#include "app/events.h"
#include "app/library_service.h"
#include "app/live_inputs.h"
#include "app/now_playing.h"
#include "app/play_queue.h"
#include "app/playlist_autoplay.h"
#include "app/playlists.h"
#include "app/program_taps.h"
#include "app/recorder.h"
#include "app/recordings.h"
#include "app/reporter.h"
#include "app/schedule_executor.h"
#include "app/settings.h"
#include "app/smart_playlists.h"
#include "app/soundboard.h"
#include "app/station_records.h"
#include "app/studio_settings.h"
#include "db/logs.h"
#include "db/mic_slots.h"
#include "db/station_programs.h"
#include "library/playlists/entry.h"
#include "media/metadata.h"
#include "media/tag_writer.h"
#include "script/run_result.h"
#include "script/store.h"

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
  // The whole start-up wiring: data folder, databases, restore, reporter thread. Its
  // error is a failed start ("Failed to spawn reporter thread: …"), which the front
  // door ends like any other; a database that cannot open is not one (logged, and the
  // studio runs without it).
  [[nodiscard]] std::expected<void, std::string> set_app_handle(std::shared_ptr<support::AppHandle> app);
  // Starts the reporter once (again after a stop); it runs until the engine goes.
  [[nodiscard]] std::expected<void, std::string> spawn_reporter_thread();

  // ---- devices, mixer and decks (engine_decks.cpp) ------------------------------
  std::vector<audio::AudioDeviceInfo> list_audio_devices();  // outputs, then inputs
  std::vector<audio::AudioDeviceInfo> list_input_devices();
  // Builds and starts a stream on `device`, and only then replaces the running one.
  std::expected<void, EngineError> open_output_device(const audio::AudioDevice& device);
  // By exact name; "Device not found: {}" when no output device has it.
  std::expected<void, EngineError> select_output_device(std::string_view name);
  // Each mixer change also stores the session state.
  void set_master_volume(float value);
  void set_deck_volume(support::Deck deck, float value);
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
  void load_track(support::Deck deck, std::string path, bool auto_play,
                  std::optional<double> start_secs = std::nullopt);
  // The transport commands: the operation, then a "deck-state-changed" event.
  void play_deck(support::Deck deck);
  void pause_deck(support::Deck deck);
  void stop_deck(support::Deck deck);
  void unload_deck(support::Deck deck);
  void seek_deck(support::Deck deck, double position_secs);
  // What the deck holds and does now, for a page that was not listening when it changed.
  audio::DeckStateEvent deck_state(support::Deck deck) const;

  // ---- session and shutdown (engine_session.cpp) ---------------------------------
  settings::SessionState capture_session_state();
  // The mixer and decks as they stand, once a session exists: one was restored at
  // start-up, or a level has been set since. Nothing on a first start, so the page
  // knows to set its starting levels.
  std::optional<settings::SessionState> session_levels();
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
  // Queued in memory whatever the database does; the answer is how the save went.
  [[nodiscard]] db::WriteResult queue_push(library::playlists::PlaylistEntry entry);
  [[nodiscard]] db::WriteResult queue_push_urgent(library::playlists::PlaylistEntry entry);
  bool queue_remove(std::size_t index);
  bool queue_reorder(std::size_t from, std::size_t to);
  void queue_clear();
  std::optional<library::playlists::PlaylistEntry> queue_peek_next();
  std::vector<QueueEntry> queue_snapshot();
  // Takes the head entry onto the deck (paused); nothing at all with an empty queue.
  void queue_load_next(support::Deck deck);
  void emit_queue_changed();
  // Rewrites the stored queue at once from a snapshot.
  void save_queue_debounced();
  void restore_broadcast_queue();

  // ---- broadcast (engine_broadcast.cpp) -------------------------------------------
  broadcast::BroadcastCfg get_broadcast_cfg();
  // Replaces the whole configuration (a running pipeline keeps its copy) and stores it
  // in the background (a refused write is logged once).
  std::expected<void, std::string> configure_broadcast(broadcast::BroadcastCfg cfg);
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
  // Pipeline metadata, the "broadcast-now-playing" event and the webhook post for a
  // manual update (the reporter announces each new on-air track the same way).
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
  // Opens library.db into the library slot (held alone, as the engine database is; see
  // EngineStorage::sharing); on failure logs "[library] Failed to open database: {}" and
  // leaves the slot empty.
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
  schedule::ScheduleListing list_schedule_blocks(const std::optional<std::string>& start,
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

  // ---- automation scripts (engine_scripts.cpp) ------------------------------------------
  // Start-up step: the script store over the opened database.
  void build_scripts(std::shared_ptr<db::VelkoDb> database);
  // The store's operations hold its slot for one statement. Before start-up the list is
  // empty, get answers null, update and delete false, and create (which exists to
  // store) "Database is not ready or failed to open"; a refused write is the error.
  std::vector<script::AutomationScriptSummary> list_automation_scripts();
  std::optional<script::AutomationScript> get_automation_script(const std::string& id);
  std::expected<script::AutomationScript, std::string> create_automation_script(std::string name,
                                                                                std::string description,
                                                                                std::string source);
  std::expected<bool, std::string> update_automation_script(const std::string& id,
                                                            const script::AutomationScriptPatch& patch);
  std::expected<bool, std::string> delete_automation_script(const std::string& id);
  // Runs the stored script on the calling thread (for the worker pool: a run may take
  // 100 000 steps) with no engine lock held between its calls, then writes one
  // automation-log row; "Script '{}' not found" is a failed result, also before start-up.
  script::ScriptRunResult run_automation_script(const std::string& id, const std::optional<std::string>& target);
  // The same run of a text against a host that changes nothing: the logs and tracks of a
  // run, the queue and the playlists as they were; no log row.
  script::ScriptRunResult preview_automation_script(const std::string& source,
                                                    const std::optional<std::string>& target);
  // Script mode of a smart playlist: the stored script previewed without a target; its
  // tracks, or "Script '{}' not found", the error's message or "Script failed".
  std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> evaluate_script_tracks(
      const std::string& script_id);

  // ---- station programs and the automation log (engine_programs.cpp) -----------------
  // Each holds the database slot for one statement. Before start-up the lists are empty,
  // get answers null, and the writes of programs "Database is not ready or failed to open".
  std::vector<db::DbStationProgram> list_programs();
  std::optional<db::DbStationProgram> get_program(const std::string& id);
  // "Failed to execute database upsert for program" / "... delete for program" when refused.
  std::expected<void, std::string> save_program(const db::DbStationProgram& program);
  std::expected<void, std::string> delete_program(const std::string& id);
  // Newest first, at most `limit` rows.
  std::vector<db::DbAutomationLogEntry> get_automation_log(std::uint64_t limit);
  // fired_at = now as RFC 3339 UTC. Without a database, "Database is not ready or failed
  // to open"; a refused write is logged and answered.
  std::expected<void, std::string> append_automation_log(std::string rule_id, std::string station_id,
                                                         std::string trigger_type, std::string action_type,
                                                         std::string result, bool success);
  std::expected<void, std::string> clear_automation_log();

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
  db::ChangeResult delete_cart_pad(std::string_view pad_id);
  std::expected<std::optional<std::string>, std::string> create_cart_bank(std::string_view name);
  db::ChangeResult delete_cart_bank(std::string_view bank_id);
  // Blocking (decodes): the manifest's pads into slots 0, 1, ..., nothing stored.
  std::expected<std::vector<SoundPadInfo>, std::string> load_soundboard(const std::filesystem::path& manifest);

  // ---- live inputs, pre-fade listen, talkback (engine_inputs.cpp) -----------------
  // Slot 0 to 7 ("mic1" to "mic8"). No name: the default input device; a name starting
  // "http://" or "https://" a network stream, whose outcome "mic-state-changed" reports;
  // else the input device of exactly that name. A failure keeps what the slot had.
  std::expected<void, std::string> open_mic(std::size_t slot, const std::optional<std::string>& name);
  void close_mic(std::size_t slot);
  void set_mic_gain(std::size_t slot, float value);
  void set_mic_mute(std::size_t slot, bool muted);
  void set_mic_monitor(std::size_t slot, bool enabled);
  // The stored slot configurations; without a database the list is empty and the
  // writes do nothing. A write the database refuses answers its error.
  std::vector<db::DbMicSlotConfig> list_mic_slots();
  std::expected<void, std::string> save_mic_slot(const db::DbMicSlotConfig& slot);
  std::expected<void, std::string> delete_mic_slot(std::string_view slot_key);
  std::expected<void, std::string> select_pfl_device(std::string_view name);
  void set_pfl_volume(float value);
  void set_pfl_split_cue(bool enabled);
  void set_pfl(support::Deck deck, bool enabled);
  // The segue preview on the PFL output only: the outgoing file from `outgoing_start_secs`,
  // the incoming one `incoming_delay_secs` after that, to the frame, at the PFL volume,
  // until both end or stop_pfl_preview. Blocking (decodes on the cue lane): for the
  // worker pool. "No PFL device selected" before a PFL device is; a file that does not
  // decode gives the deck load's text. A new preview replaces the one playing.
  std::expected<void, std::string> preview_segue_on_pfl(const std::string& outgoing_path, double outgoing_start_secs,
                                                        const std::string& incoming_path, double incoming_delay_secs);
  void stop_pfl_preview();
  std::expected<void, std::string> open_talkback(std::string_view name);
  void close_talkback();
  void set_talkback_active(bool active);
  void set_talkback_gain(float value);
  // ---- smart playlists (engine_smart_playlists.cpp) ------------------------------------
  // Start-up step: every stored definition into the store.
  void build_smart_playlists(std::shared_ptr<db::VelkoDb> database);
  // The script interpreter's seam for script-mode definitions (until set: "Script failed").
  void set_smart_playlist_script_runner(library::smart::ScriptRunner runner);
  // isStandby is set for the standby source of kind "smart". Before start-up wiring:
  // an empty list and none for the reads, "Smart playlist engine not ready" for the
  // writes (nothing could be stored).
  std::vector<library::smart::SmartPlaylistSummary> list_smart_playlists();
  std::optional<library::smart::SmartPlaylist> get_smart_playlist(const std::string& id);
  // Storage failures are the error ("Failed to save smart playlist: …") and change nothing.
  std::expected<library::smart::SmartPlaylist, std::string> create_smart_playlist(std::string name,
                                                                                  std::string description);
  std::expected<bool, std::string> update_smart_playlist(const std::string& id,
                                                         const library::smart::SmartPlaylistUpdate& payload);
  // "Failed to delete smart playlist: …" keeps the definition; an unknown id is no error.
  std::expected<void, std::string> delete_smart_playlist(const std::string& id);
  // Blocking (library queries, script runs): for the worker pool. No engine lock is held
  // while the library is queried or a script runs, so a script may call back into the engine.
  std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> evaluate_smart_playlist(
      const std::string& id);
  // The same with the definition's repeat windows applied against the playout log.
  std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> evaluate_smart_playlist_filtered(
      const std::string& id);
  // No engine state: a copy of a pool entry whose key suits `current_key`, none for an empty pool.
  std::optional<library::playlists::PlaylistEntry> get_next_harmonic_track(
      std::string_view current_key, const std::vector<library::playlists::PlaylistEntry>& pool);
  // ---- recorder and playout log (engine_recorder.cpp) --------------------------------
  // Folder, format and bit rate from the settings (programRecordingEnabled is not
  // consulted); answers the file's path once it is open, or why it could not open.
  std::expected<std::filesystem::path, std::string> start_program_recording(std::string program_id, std::string title,
                                                                            std::optional<std::string> host_name,
                                                                            std::optional<std::string> subtitle,
                                                                            std::optional<std::string> artwork_url);
  // Waits up to 5 s for the recorder: the finished file, or nothing.
  std::optional<std::filesystem::path> stop_program_recording();
  // diskFreeBytes measures the folder the compliance logger writes to.
  broadcast::recorder::MasterRecorderStatus master_recorder_status();
  // Before start-up has attached the database, reads are empty and appends and clears
  // answer "Database is not ready or failed to open"; a refused write is the answer.
  db::WriteResult append_playout_log(const db::DbPlayoutEntry& entry);
  std::vector<PlayoutLogEntry> get_playout_log(std::uint64_t limit, const std::optional<std::string>& query,
                                               const std::optional<std::string>& start,
                                               const std::optional<std::string>& end);
  std::vector<PlayoutLogEntry> get_playout_log_range(std::string_view from, std::string_view to, std::uint64_t limit);
  std::vector<PlayoutLogEntry> playout_log_since_unix(std::uint64_t since);
  std::string export_playout_log_csv(const std::optional<std::string>& start, const std::optional<std::string>& end);
  db::WriteResult clear_playout_log();
  // ---- playlists (engine_playlists.cpp) ---------------------------------------------
  // Start-up step: every stored playlist into the playlist engine.
  void build_playlists(std::shared_ptr<db::VelkoDb> database);
  // "Playlist engine not ready" before the start-up wiring (or without a database); a
  // storage failure answers "Failed to save playlist: {}" (the change stays in memory).
  std::expected<library::playlists::Playlist, std::string> create_playlist(std::string name, std::string description,
                                                                           library::playlists::PlaylistScope scope);
  std::expected<void, std::string> delete_playlist(const std::string& id);
  // Copies with isStandby set; nothing (an empty list) before start-up.
  std::optional<library::playlists::Playlist> get_playlist(const std::string& id);
  std::vector<library::playlists::PlaylistSummary> list_playlists();
  // False for an unknown id or an index out of range; every edit stores what it changes,
  // so before start-up (no database) it answers "Playlist engine not ready".
  std::expected<bool, std::string> update_playlist_meta(const std::string& id, std::string name,
                                                        std::string description);
  std::expected<bool, std::string> set_playlist_tracks(const std::string& id,
                                                       std::vector<library::playlists::PlaylistEntry> entries);
  std::expected<bool, std::string> add_tracks_to_playlist(const std::string& id,
                                                          std::vector<library::playlists::PlaylistEntry> entries);
  std::expected<bool, std::string> remove_track_from_playlist(const std::string& id, std::size_t index);
  std::expected<bool, std::string> reorder_playlist_tracks(const std::string& id, std::size_t from, std::size_t to);
  std::expected<bool, std::string> set_playlist_mode(const std::string& id, library::playlists::PlaybackMode mode);
  std::expected<bool, std::string> set_playlist_loop_mode(const std::string& id, library::playlists::LoopMode mode);
  std::expected<bool, std::string> set_playlist_scope(const std::string& id, library::playlists::PlaylistScope scope);
  std::expected<bool, std::string> set_entry_crossfade(const std::string& id, std::size_t index,
                                                       std::optional<library::playlists::CrossfadeEntryConfig> config);
  std::expected<void, std::string> set_playlist_track_cover_art(const std::string& id, const std::string& path,
                                                                const std::optional<std::string>& cover_art);
  // The answered entry is loaded onto the deck paused; nothing is
  // loaded when the playlist engine answers no entry.
  void load_playlist_to_deck(support::Deck deck, const std::string& playlist_id, std::size_t start_index);
  void playlist_next(support::Deck deck);
  void playlist_prev(support::Deck deck);
  void playlist_seek_to(support::Deck deck, std::size_t index);
  // Detaches the deck's playlist (its track stays) and drops what was decoded ahead for it.
  void unload_playlist_from_deck(support::Deck deck);
  std::optional<library::playlists::PlaylistStateEvent> get_active_playlist_state(support::Deck deck);
  library::playlists::GaplessConfig get_gapless_config();
  void set_gapless_config(library::playlists::GaplessConfig config);
  std::optional<StandbySource> get_standby_source();
  bool set_standby_source(const std::string& id, const std::string& kind);
  bool clear_standby_source();

 private:
  explicit AudioEngine(std::shared_ptr<audio::AudioHost> host);
  // The reporter's steps after deck states and meters (engine_playlists.cpp).
  void on_reporter_tick(std::uint64_t tick);
  // Tests reach the shared parts through this (tests/common/engine_probe.h).
  friend class EngineProbe;

  // Members are made in this order and released in reverse. The destructor first stops
  // and joins the reporter and the worker (its running tasks see their stop request),
  // then stops the output stream, so no thread or callback runs while the rest goes.
  ProgramTaps taps_;
  Events events_;
  EngineStorage storage_{events_.slot()};
  // Before the mixer: every renderer and stream opening reaches the chains.
  ProcessingChains chains_{storage_, [this] { return mixer_.sample_rate(); }};
  support::BackgroundWorker worker_{engine_worker_lanes()};
  Reporter reporter_;
  // Before the mixer: every renderer reads the input slots and feeds pre-fade listen.
  LiveInputs inputs_;
  DeckMixer mixer_;
  // Plays on the PFL copies that the input links carry; decodes on the worker's cue lane.
  CuePlayer cue_{inputs_.links().pfl, worker_, [this] { return mixer_.sample_rate(); }};
  PlayQueue queue_;
  BroadcastControl broadcast_;
  LibraryService library_;
  Automation automation_;
  // Its voices belong to the mixer, which hands them to every renderer.
  Soundboard soundboard_{mixer_.pad_voices(), [this] { return mixer_.sample_rate(); }};
  SmartPlaylists smart_playlists_{storage_, library_};
  Playlists playlists_{storage_};
  PlaylistAutoplay autoplay_{playlists_, mixer_, queue_, worker_, events_.slot()};
  ScheduleExecutor executor_{automation_, playlists_, queue_, mixer_, storage_, events_};
  NowPlaying now_playing_{mixer_, broadcast_, storage_, worker_};
  // The small objects hold references only; the recorder they name is made below.
  DeckFeed deck_feed_{playlists_, autoplay_, queue_, mixer_};
  StationRecords station_{storage_};
  AutomationScripts scripts_{automation_, library_, queue_, playlists_, station_};
  StudioSettings settings_{storage_, events_, broadcast_, recorder_};
  Recordings recordings_{settings_, broadcast_, recorder_};
  CloseFlush flush_{storage_, queue_, chains_, broadcast_, mixer_};
  // Fed by the render callback through the taps; goes first, finishing its files.
  Recorder recorder_{taps_, [this] { return mixer_.sample_rate(); }};
};

}  // namespace app_lib::app
