// The engine's start-up wiring: run once by the setup hook of either front door; and
// the reporter's steps after deck states and meters.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/engine.h"
#include "app/engine_parts.h"
#include "app/reporter_rules.h"
#include "app/sounds_folder.h"
#include "db/quick_check.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// The lowest: on a busy machine the page's start comes first.
constexpr int kPadsNice = 19;

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// The stored pads are listed at once; their sounds follow on their own lane.
void restore_soundboard(Soundboard& soundboard, support::BackgroundWorker& worker,
                        std::shared_ptr<db::VelkoDb> database, const std::filesystem::path& sounds_folder) {
  soundboard.attach_db(std::move(database), sounds_folder);
  auto posted = worker.post(kPadsLane, [&soundboard](std::stop_token stop) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kPadsNice);
    soundboard.decode_waiting(stop);
  });
  if (!posted) {
    support::log_warn(kLog, "[soundboard] {}; decoding the pads now", posted.error());
    soundboard.decode_waiting();
  }
}

// The stored chains, prepared for the running stream.
void restore_chains(ProcessingChains& chains, const DeckMixer& mixer, const EngineStorage& storage) {
  const std::uint32_t rate = mixer.sample_rate();
  const auto config = mixer.output_config();
  const std::uint16_t channels = config ? config->channels : 2;
  storage.with_db([&](db::VelkoDb* db) {
    if (db) chains.restore(*db, rate, channels);
  });
}

// Told at start, not at the first write the missing database refuses.
void tell_failed_open(const EngineStorage& storage, std::string_view file, const std::string& error) {
  storage.save_failures().first_failure(
      file, std::unexpected(fmt::format("The database {} could not be opened: {}", file, error)), "");
}

// A damaged database is told with SQLite's text.
void check_database(const EngineStorage& storage, const std::string& name, const std::filesystem::path& file) {
  auto checked = db::quick_check(file.string());
  if (!checked) {
    support::log_warn(kLog, "[engine] Could not check {}: {}", name, checked.error());
  } else if (*checked) {
    support::log_error(kLog, "[engine] {} is damaged: {}", name, **checked);
    storage.save_failures().first_failure(
        name, std::unexpected(fmt::format("The database {} is damaged: {}", name, **checked)), "");
  }
}

// Each database that opened is read through once, off the start-up path: a large library
// takes seconds, and the window draws first.
void check_databases_later(support::BackgroundWorker& worker, const EngineStorage& storage,
                           std::vector<std::pair<std::string, std::filesystem::path>> files) {
  if (files.empty()) return;
  auto posted = worker.post(kSlowLane, [&storage, files = std::move(files)](std::stop_token stop) {
    for (const auto& [name, file] : files) {
      if (stop.stop_requested()) return;
      check_database(storage, name, file);
    }
  });
  if (!posted) support::log_warn(kLog, "[engine] The databases are not checked: {}", posted.error());
}

// A library that another program kept from opening at start (its write lock held) opens
// once it is let go: the page's next library command finds it. The failure told at start
// is over, so a later one is told again; the open library is checked like one opened at start.
void open_library_later(LibraryService& library, const EngineStorage& storage, const std::filesystem::path& file) {
  library.open_later(file.string(), [&storage, file] {
    storage.save_failures().first_failure("library.db", db::WriteResult{}, "");
    check_database(storage, "library.db", file);
  });
}

}  // namespace

void AudioEngine::attach_app_handle(std::shared_ptr<support::AppHandle> app) {
  parts_->events.attach(std::move(app));
}

std::expected<void, std::string> AudioEngine::Parts::spawn_reporter() {
  // The parts outlive the reporter (the engine's destructor stops the reporter first).
  return reporter.start(events.slot(), mixer.shares(), [this](std::uint64_t tick) { on_reporter_tick(tick); });
}

void AudioEngine::Parts::on_reporter_tick(std::uint64_t tick) {
  now_playing.check_on_air();
  deck_feed.forget_started_cues();
  autoplay.tick();
  if (tick % kScheduleEveryTicks == 0) {
    // About once a second: a database file removed under the studio is told at once,
    // not only by the next write it refuses; a library kept from opening at start is
    // tried again when its pause is over.
    storage.check_database();
    storage.note_lost_file("library.db", library.file_fault());
    library.open_when_due();
    executor.run_due();
  }
}

std::expected<void, std::string> AudioEngine::set_app_handle(const std::shared_ptr<support::AppHandle>& app) {
  attach_app_handle(app);
  Parts& p = *parts_;

  auto folder = app ? app->app_data_dir() : std::nullopt;
  if (folder) {
    p.storage.set_data_dir(folder->string());
    auto opened = db::VelkoDb::open(*folder);
    if (!opened) {
      support::log_error(kLog, "[engine] Failed to open velko.db: {}", opened.error());
      tell_failed_open(p.storage, "velko.db", opened.error());
    }
    // The library lives in its own file beside the engine database, and opens without it.
    const std::filesystem::path library_file = *folder / "library.db";
    auto library = p.library.open(library_file.string());
    if (!library) {
      tell_failed_open(p.storage, "library.db", library.error());
      open_library_later(p.library, p.storage, library_file);
    }
    std::vector<std::pair<std::string, std::filesystem::path>> opened_files;
    if (opened) opened_files.emplace_back("velko.db", *folder / "velko.db");
    if (library) opened_files.emplace_back("library.db", library_file);
    check_databases_later(p.worker, p.storage, std::move(opened_files));
    if (opened) {
      std::shared_ptr<db::VelkoDb> store = *opened;
      p.storage.attach(store);
      p.automation.build_schedule(store);
      p.smart_playlists.build(store);
      p.automation.build_scripts(store);
      // Script-mode smart playlists preview their script; the runner is only called from
      // the engine's own evaluation, so the engine is there while it runs.
      p.smart_playlists.set_script_runner(p.scripts.smart_playlist_runner());
      p.playlists.build(store);
      // A standby source of kind "smart" names a smart playlist of the store.
      p.playlists.set_smart_lookup([&p](const std::string& id) -> std::optional<std::string> {
        auto found = p.smart_playlists.get(id);
        if (!found) return std::nullopt;
        return found->name;
      });
      restore_soundboard(
          p.soundboard, p.worker, store,
          installed_sounds_dir(app ? app->resource_dir() : std::nullopt).value_or(development_sounds_dir()));
      p.automation.restore_midi(store);
      p.recorder.playout_log().set_db(store);

      p.queue.restore();
      restore_chains(p.chains, p.mixer, p.storage);
      p.broadcast.restore_config();

      // The stored texts are read under the slot; the restore runs after it is released
      // (it looks for files and emits events).
      struct Stored {
        std::optional<std::string> session, app_settings;
      };
      Stored stored = p.storage.with_db([](db::VelkoDb* db) {
        if (!db) return Stored{};
        return Stored{db->get_setting(settings::kSessionStateKey), db->get_setting(settings::kAppSettingsKey)};
      });
      // The last session: gains and crossfader exactly as stored, then the decks paused.
      auto session = stored.session
                         ? support::read_json_text<settings::SessionState>(*stored.session)
                         : std::expected<settings::SessionState, std::string>(std::unexpected(std::string()));
      if (session) {
        p.mixer.restore_levels(*session);
        const std::pair<const settings::DeckSessionState*, support::Deck> decks[] = {
            {&session->deck_a, support::Deck::A}, {&session->deck_b, support::Deck::B}};
        for (auto [stored_deck, name] : decks) {
          if (!stored_deck->track_path || !file_exists(*stored_deck->track_path)) continue;
          std::optional<double> start;
          if (stored_deck->position_secs > 0) start = stored_deck->position_secs;
          p.mixer.load_track(name, *stored_deck->track_path, false, start);
          support::log_info(kLog, "[restore] Deck {}: {} @ {:.1f}s", support::deck_name(name), *stored_deck->track_path,
                            stored_deck->position_secs);
        }
      }
      // Only a stored record that parses configures the recorder; otherwise it keeps its defaults.
      if (stored.app_settings)
        if (auto app_settings = support::read_json_text<settings::AppSettings>(*stored.app_settings))
          p.settings.sync_recorder(*app_settings);
    }
  }

  p.automation.set_app_handle(app);
  return p.spawn_reporter();
}

}  // namespace app_lib::app
