// The facade's automation scripts, forwarded.
#include "app/engine.h"

namespace app_lib::app {

// Script calls go to scripts_, but the database reaches it by way of automation_. The start-up
// wiring makes that same call once velko.db is open, before it takes the smart playlist runner
// from the scripts.
void AudioEngine::build_scripts(std::shared_ptr<db::VelkoDb> database) {
  automation_.build_scripts(std::move(database));
}

std::vector<script::AutomationScriptSummary> AudioEngine::list_automation_scripts() {
  return scripts_.list();
}

std::optional<script::AutomationScript> AudioEngine::get_automation_script(const std::string& id) {
  return scripts_.get(id);
}

std::expected<script::AutomationScript, std::string> AudioEngine::create_automation_script(std::string name,
                                                                                           std::string description,
                                                                                           std::string source) {
  return scripts_.create(std::move(name), std::move(description), std::move(source));
}

// The answer has two levels, an error text or a bool, and both need checking: an expected that
// holds false still tests true in a plain `if (result)`.
std::expected<bool, std::string> AudioEngine::update_automation_script(const std::string& id,
                                                                       const script::AutomationScriptPatch& patch) {
  return scripts_.update(id, patch);
}

std::expected<bool, std::string> AudioEngine::delete_automation_script(const std::string& id) {
  return scripts_.remove(id);
}

// Returns a ScriptRunResult rather than an expected, so whatever went wrong has to be read from
// the result itself.
script::ScriptRunResult AudioEngine::run_automation_script(const std::string& id,
                                                           const std::optional<std::string>& target) {
  return scripts_.run(id, target);
}

// Takes the source text instead of an id, so a script can be tried before it is stored.
script::ScriptRunResult AudioEngine::preview_automation_script(const std::string& source,
                                                               const std::optional<std::string>& target) {
  return scripts_.preview(source, target);
}

// An empty list is a valid answer and differs from the error case, so test the expected before
// looking at the entries.
std::expected<std::vector<library::playlists::PlaylistEntry>, std::string> AudioEngine::evaluate_script_tracks(
    const std::string& script_id) {
  return scripts_.evaluate_tracks(script_id);
}

}  // namespace app_lib::app
