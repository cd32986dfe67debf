// The facade's automation scripts: the store slot of the automation subsystem, and runs
// against the engine (or, for previews, against a host that changes nothing).
#include <fmt/format.h>

#include "app/engine.h"
#include "app/script_host.h"
#include "db/write_result.h"
#include "script/interpreter.h"

namespace app_lib::app {
namespace {

std::string not_found(const std::string& id) {
  return fmt::format("Script '{}' not found", id);
}

// The automation-log text of a run.
std::string run_summary(const script::ScriptRunResult& r) {
  if (r.success) return fmt::format("Ran successfully ({} logs, {} ms)", r.logs.size(), r.execution_ms);
  return r.error ? r.error->message : std::string("Execution failed");
}

}  // namespace

void AudioEngine::build_scripts(std::shared_ptr<db::VelkoDb> database) {
  automation_.build_scripts(std::move(database));
}

std::vector<script::AutomationScriptSummary> AudioEngine::list_automation_scripts() {
  return automation_.with_scripts([](script::AutomationScriptStore* store) {
    return store ? store->list() : std::vector<script::AutomationScriptSummary>{};
  });
}

std::optional<script::AutomationScript> AudioEngine::get_automation_script(const std::string& id) {
  return automation_.with_scripts(
      [&](script::AutomationScriptStore* store) { return store ? store->get(id) : std::nullopt; });
}

std::expected<script::AutomationScript, std::string> AudioEngine::create_automation_script(std::string name,
                                                                                           std::string description,
                                                                                           std::string source) {
  return automation_.with_scripts(
      [&](script::AutomationScriptStore* store) -> std::expected<script::AutomationScript, std::string> {
        if (!store) return db::database_not_ready();
        return store->create(std::move(name), std::move(description), std::move(source));
      });
}

std::expected<bool, std::string> AudioEngine::update_automation_script(const std::string& id,
                                                                       const script::AutomationScriptPatch& patch) {
  return automation_.with_scripts([&](script::AutomationScriptStore* store) -> std::expected<bool, std::string> {
    if (!store) return db::database_not_ready();
    return store->update(id, patch);
  });
}

std::expected<bool, std::string> AudioEngine::delete_automation_script(const std::string& id) {
  return automation_.with_scripts([&](script::AutomationScriptStore* store) -> std::expected<bool, std::string> {
    if (!store) return db::database_not_ready();
    return store->remove(id);
  });
}

script::ScriptRunResult AudioEngine::run_automation_script(const std::string& id,
                                                           const std::optional<std::string>& target) {
  // The slot is held only to read the row: the run itself reaches the store's database
  // and the queue through their own locks.
  auto stored = get_automation_script(id);
  script::ScriptRunResult result;
  if (!stored) {
    result = script::ScriptRunResult::failed(script::ScriptError{not_found(id), std::nullopt});
  } else {
    EngineScriptHost host(*this, queue_, EngineScriptHost::Mode::Apply);
    result = script::run_script(stored->source, host, target);
  }
  // The run happened whatever its log row does; a refused row is logged by the append.
  (void)append_automation_log(id, "local", "manual", "script", run_summary(result), result.success);
  return result;
}

script::ScriptRunResult AudioEngine::preview_automation_script(const std::string& source,
                                                               const std::optional<std::string>& target) {
  EngineScriptHost host(*this, queue_, EngineScriptHost::Mode::Preview);
  return script::run_script(source, host, target);
}

std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> AudioEngine::evaluate_script_tracks(
    const std::string& script_id) {
  auto stored = get_automation_script(script_id);
  if (!stored) return std::unexpected(not_found(script_id));
  EngineScriptHost host(*this, queue_, EngineScriptHost::Mode::Preview);
  auto result = script::run_script(stored->source, host, std::nullopt);
  if (!result.success) return std::unexpected(result.error ? result.error->message : std::string("Script failed"));
  return std::move(result.preview_tracks);
}

}  // namespace app_lib::app
