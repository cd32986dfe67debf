// Automation scripts as the commands and the smart playlists use them: the stored
// scripts (the automation subsystem's store slot), a run against the studio that writes
// one automation-log row, and previews against a host that changes nothing.
//
//   AutomationScripts scripts(automation, library, queue, deck_feed, playlists, station);
//   auto result = scripts.run(id, target_playlist);       // blocking: for the worker pool
//   auto preview = scripts.preview(source, std::nullopt);  // the queue and playlists stay
//   smart.set_script_runner(scripts.smart_playlist_runner());
//
// Thread contract: any non-real-time thread. The store's operations hold its slot for
// one statement; a run or preview holds no engine lock between the script's calls (the
// host takes the library slot, the queue list, the playlist slot and the database slot
// one call at a time, see script_host.h), so it belongs on the worker pool: a run may
// take 100 000 steps. The subsystems belong to the engine and outlive this object.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "library/playlists/entry.h"
#include "library/smart/evaluate.h"
#include "script/run_result.h"
#include "script/store.h"

namespace app_lib::app {

class Automation;
class DeckFeed;
class LibraryService;
class PlayQueue;
class Playlists;
class StationRecords;

class AutomationScripts {
 public:
  AutomationScripts(Automation& automation, LibraryService& library, PlayQueue& queue, DeckFeed& feed,
                    Playlists& playlists, StationRecords& station)
      : automation_(automation),
        library_(library),
        queue_(queue),
        feed_(feed),
        playlists_(playlists),
        station_(station) {}

  // Before start-up the list is empty, get answers null, update and delete false, and
  // create (which exists to store) "Database is not ready or failed to open"; a refused
  // write is the error.
  std::vector<script::AutomationScriptSummary> list() const;
  std::optional<script::AutomationScript> get(const std::string& id) const;
  std::expected<script::AutomationScript, std::string> create(std::string name, std::string description,
                                                              std::string source);
  std::expected<bool, std::string> update(const std::string& id, const script::AutomationScriptPatch& patch);
  std::expected<bool, std::string> remove(const std::string& id);

  // Runs the stored script on the calling thread, then writes one automation-log row;
  // "Script '{}' not found" is a failed result, also before start-up.
  script::ScriptRunResult run(const std::string& id, const std::optional<std::string>& target);
  // The same run of a text against a host that changes nothing: the logs and tracks of a
  // run, the queue and the playlists as they were; no log row.
  script::ScriptRunResult preview(const std::string& source, const std::optional<std::string>& target);
  // Script mode of a smart playlist: the stored script previewed without a target; its
  // tracks, or "Script '{}' not found", the error's message or "Script failed".
  std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> evaluate_tracks(
      const std::string& script_id);
  // How the smart playlists run a script-mode definition: the script's text previewed
  // without a target, its error's message (or none) when it fails. Only called from a
  // smart playlist evaluation, which the engine's own parts run.
  library::smart::ScriptRunner smart_playlist_runner();

 private:
  Automation& automation_;
  LibraryService& library_;
  PlayQueue& queue_;
  DeckFeed& feed_;
  Playlists& playlists_;
  StationRecords& station_;
};

}  // namespace app_lib::app
