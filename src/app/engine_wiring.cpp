// The engine's start-up wiring: run once by the setup hook of either front door.
#include <filesystem>

#include "app/engine.h"
#include "app/sounds_folder.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

}  // namespace

void AudioEngine::attach_app_handle(std::shared_ptr<support::AppHandle> app) {
  events_.attach(std::move(app));
}

std::expected<void, std::string> AudioEngine::spawn_reporter_thread() {
  // The engine outlives the reporter (its destructor stops the reporter first).
  return reporter_.start(events_.slot(), mixer_.shares(), [this](std::uint64_t tick) { on_reporter_tick(tick); });
}

std::expected<void, std::string> AudioEngine::set_app_handle(std::shared_ptr<support::AppHandle> app) {
  attach_app_handle(app);

  auto folder = app ? app->app_data_dir() : std::nullopt;
  if (folder) {
    storage_.set_data_dir(folder->string());
    auto opened = db::VelkoDb::open(*folder, storage_.sharing());
    if (!opened) {
      support::log_error(kLog, "[engine] Failed to open velko.db: {}", opened.error());
    } else {
      std::shared_ptr<db::VelkoDb> store = *opened;
      storage_.attach(store);

      // The library lives in its own file beside the engine database.
      open_library((*folder / "library.db").string());
      build_schedule(store);
      build_smart_playlists(store);
      build_scripts(store);
      // Script-mode smart playlists preview their script; the runner is only called from
      // the engine's own evaluation, so the engine is there while it runs.
      set_smart_playlist_script_runner(scripts_.smart_playlist_runner());
      build_playlists(store);
      // A standby source of kind "smart" names a smart playlist of the store.
      playlists_.set_smart_lookup([this](const std::string& id) -> std::optional<std::string> {
        auto found = get_smart_playlist(id);
        if (!found) return std::nullopt;
        return found->name;
      });
      restore_soundboard(
          store, installed_sounds_dir(app ? app->resource_dir() : std::nullopt).value_or(development_sounds_dir()));
      restore_midi(store);
      recorder_.playout_log().set_db(store);

      restore_broadcast_queue();
      restore_chains();
      restore_broadcast_cfg();

      // The stored texts are read under the slot; the restore runs after it is released
      // (it looks for files and emits events).
      struct Stored {
        std::optional<std::string> session, app_settings;
      };
      Stored stored = storage_.with_db([](db::VelkoDb* db) {
        if (!db) return Stored{};
        return Stored{db->get_setting(settings::kSessionStateKey), db->get_setting(settings::kAppSettingsKey)};
      });
      // The last session: gains and crossfader exactly as stored, then the decks paused.
      auto session = stored.session
                         ? support::read_json_text<settings::SessionState>(*stored.session)
                         : std::expected<settings::SessionState, std::string>(std::unexpected(std::string()));
      if (session) {
        mixer_.restore_levels(*session);
        const std::pair<const settings::DeckSessionState*, support::Deck> decks[] = {
            {&session->deck_a, support::Deck::A}, {&session->deck_b, support::Deck::B}};
        for (auto [stored_deck, name] : decks) {
          if (!stored_deck->track_path || !file_exists(*stored_deck->track_path)) continue;
          std::optional<double> start;
          if (stored_deck->position_secs > 0) start = stored_deck->position_secs;
          load_track(name, *stored_deck->track_path, false, start);
          support::log_info(kLog, "[restore] Deck {}: {} @ {:.1f}s", support::deck_name(name), *stored_deck->track_path,
                            stored_deck->position_secs);
        }
      }
      // Only a stored record that parses configures the recorder; otherwise it keeps its defaults.
      if (stored.app_settings)
        if (auto app_settings = support::read_json_text<settings::AppSettings>(*stored.app_settings))
          sync_recorder_settings(*app_settings);
    }
  }

  automation_.set_app_handle(app);
  return spawn_reporter_thread();
}

}  // namespace app_lib::app
