/*
 * Connects stored automation scripts to the interpreter. Reads and writes of the store go through
 * the automation subsystem's slot, and each of them has an answer for a store that is not there
 * yet. Execution first copies the script out of the slot, or takes a text directly, and then
 * interprets it against a host in Apply or Preview mode. Only the Apply path writes an
 * automation-log row; the previews hand back their tracks or an error.
 */
#include "app/automation_scripts.h"

#include <fmt/format.h>

#include "app/automation.h"
#include "app/script_host.h"
#include "app/station_records.h"
#include "db/write_result.h"
#include "script/interpreter.h"

namespace app_lib::app {
namespace {

std::string not_found(const std::string& id) {
  return fmt::format("Script '{}' not found", id);
}

// The automation-log text of a run.
std::string run_summary(const script::ScriptRunResult& r) {
  // Three logs in 12 ms read "Ran successfully (3 logs, 12 ms)". A failure that carries no error
  // still gets a text.
  if (r.success) return fmt::format("Ran successfully ({} logs, {} ms)", r.logs.size(), r.execution_ms);
  return r.error ? r.error->message : std::string("Execution failed");
}

}  // namespace

std::vector<script::AutomationScriptSummary> AutomationScripts::list() const {
  return automation_.with_scripts([](script::AutomationScriptStore* store) {
    return store ? store->list() : std::vector<script::AutomationScriptSummary>{};
  });
}

std::optional<script::AutomationScript> AutomationScripts::get(const std::string& id) const {
  return automation_.with_scripts(
      [&](script::AutomationScriptStore* store) { return store ? store->get(id) : std::nullopt; });
}

std::expected<script::AutomationScript, std::string> AutomationScripts::create(std::string name,
                                                                               std::string description,
                                                                               std::string source) {
  // The lambda's return type is spelled out because its two returns have different types. The
  // strings are moved only once a store is known to exist.
  return automation_.with_scripts(
      [&](script::AutomationScriptStore* store) -> std::expected<script::AutomationScript, std::string> {
        if (!store) return db::database_not_ready();
        return store->create(std::move(name), std::move(description), std::move(source));
      });
}

std::expected<bool, std::string> AutomationScripts::update(const std::string& id,
                                                           const script::AutomationScriptPatch& patch) {
  // Before start-up this is the not-ready error rather than false; remove does the same.
  return automation_.with_scripts([&](script::AutomationScriptStore* store) -> std::expected<bool, std::string> {
    if (!store) return db::database_not_ready();
    return store->update(id, patch);
  });
}

std::expected<bool, std::string> AutomationScripts::remove(const std::string& id) {
  return automation_.with_scripts([&](script::AutomationScriptStore* store) -> std::expected<bool, std::string> {
    if (!store) return db::database_not_ready();
    return store->remove(id);
  });
}

script::ScriptRunResult AutomationScripts::run(const std::string& id, const std::optional<std::string>& target) {
  // The slot is held only to read the row: the run itself reaches the store's database
  // and the queue through their own locks.
  auto stored = get(id);
  // A missing script becomes a failed result instead of an early return, so that attempt also gets
  // its log row below.
  script::ScriptRunResult result;
  if (!stored) {
    result = script::ScriptRunResult::failed(script::ScriptError{not_found(id), std::nullopt});
  } else {
    EngineScriptHost host(library_, queue_, feed_, playlists_, EngineScriptHost::Mode::Apply);
    // stored is a copy, so an update or removal of the script during the run does not affect it.
    result = script::run_script(stored->source, host, target);
  }
  // The run happened whatever its log row does; a refused row is logged by the append.
  (void)station_.append_automation_log(id, "local", "manual", "script", run_summary(result), result.success);
  return result;
}

script::ScriptRunResult AutomationScripts::preview(const std::string& source,
                                                   const std::optional<std::string>& target) {
  EngineScriptHost host(library_, queue_, feed_, playlists_, EngineScriptHost::Mode::Preview);
  return script::run_script(source, host, target);
}

std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> AutomationScripts::evaluate_tracks(
    const std::string& script_id) {
  // An absent store and an unknown id look the same here, since get answers nullopt for both.
  auto stored = get(script_id);
  if (!stored) return std::unexpected(not_found(script_id));
  EngineScriptHost host(library_, queue_, feed_, playlists_, EngineScriptHost::Mode::Preview);
  auto result = script::run_script(stored->source, host, std::nullopt);
  if (!result.success) return std::unexpected(result.error ? result.error->message : std::string("Script failed"));
  return std::move(result.preview_tracks);
}

// The runner captures this object by pointer, so it must not be called after the object is gone.
// It takes the script's text, not its id, and so never touches the store slot.
library::smart::ScriptRunner AutomationScripts::smart_playlist_runner() {
  return [this](const std::string& source)
             -> std::expected<std::vector<library::playlists::PlaylistEntry>, std::optional<std::string>> {
    auto result = preview(source, std::nullopt);
    // A failure without an error stays nullopt for the caller to word, where evaluate_tracks puts
    // in "Script failed".
    if (!result.success)
      return std::unexpected(result.error ? std::optional<std::string>(result.error->message) : std::nullopt);
    return std::move(result.preview_tracks);
  };
}

}  // namespace app_lib::app
