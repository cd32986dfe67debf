// The smart playlist subsystem: the slot of the definitions store (empty until the
// start-up wiring builds it over the engine database), the standby marking of its
// answers, and the two evaluations (plain, and with the repeat windows applied against
// the playout log).
//
//   SmartPlaylists smart(storage, library);
//   smart.build(db);                                   // start-up wiring
//   auto sp = smart.create("Drive time", "");          // "Smart playlist engine not ready"
//   auto entries = smart.evaluate_filtered(sp->id);    // blocking: for the worker pool
//   smart.set_script_runner(runner);                   // the script interpreter's seam
//
// Thread contract: any non-real-time thread. Each operation takes the slot's mutex only
// to copy the store's handle; an evaluation then holds no engine lock while it queries
// the library or runs a script (the store and the library lock their own parts), and
// reads the playout log under the database slot afterwards. The standby marking reads
// the settings under the database slot before the store is asked.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine_storage.h"
#include "app/library_service.h"
#include "audio/guarded.h"
#include "library/smart/evaluate.h"
#include "library/smart/records.h"
#include "library/smart/store.h"

namespace app_lib::app {

class SmartPlaylists {
 public:
  SmartPlaylists(const EngineStorage& storage, LibraryService& library) : storage_(storage), library_(library) {}

  // Start-up: every stored definition into a new store.
  void build(std::shared_ptr<db::VelkoDb> database);
  // How script-mode definitions run their script; until one is set every run answers
  // "Script failed" (a missing script still answers "Script '{}' not found").
  void set_script_runner(library::smart::ScriptRunner runner);

  // Not ready: an empty list, none, "Smart playlist engine not ready", false, nothing.
  std::vector<library::smart::SmartPlaylistSummary> list();
  std::optional<library::smart::SmartPlaylist> get(const std::string& id);
  std::expected<library::smart::SmartPlaylist, std::string> create(std::string name, std::string description);
  std::expected<bool, std::string> update(const std::string& id, const library::smart::SmartPlaylistUpdate& payload);
  std::expected<void, std::string> remove(const std::string& id);

  // "Smart playlist engine not ready", then "Library not ready", then the evaluation's.
  std::expected<library::smart::Entries, std::string> evaluate(const std::string& id);
  // The same, then the requested definition's repeat windows over the playout log.
  std::expected<library::smart::Entries, std::string> evaluate_filtered(const std::string& id);

 private:
  std::shared_ptr<library::smart::SmartPlaylistEngine> store();
  // The id of the standby source when it is a smart playlist.
  std::optional<std::string> standby_smart_id();

  const EngineStorage& storage_;
  LibraryService& library_;
  audio::Guarded<std::shared_ptr<library::smart::SmartPlaylistEngine>> slot_;
  audio::Guarded<library::smart::ScriptRunner> runner_;
};

}  // namespace app_lib::app
