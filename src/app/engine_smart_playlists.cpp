// The facade's smart playlist operations, forwarded to the smart playlist subsystem.
#include "app/engine.h"
#include "library/smart/harmonic.h"

namespace app_lib::app {

using library::playlists::PlaylistEntry;

// Forwards to smart_playlists_, apart from the harmonic pick at the end, which calls a free
// function and uses no engine member. The start-up wiring follows the same order: build with the
// database first, then set the script runner, which script-mode playlists need when they are
// evaluated.
void AudioEngine::build_smart_playlists(std::shared_ptr<db::VelkoDb> database) {
  smart_playlists_.build(std::move(database));
}

// The runner is kept and called later, during evaluation, so whatever it captures must still be
// alive then.
void AudioEngine::set_smart_playlist_script_runner(library::smart::ScriptRunner runner) {
  smart_playlists_.set_script_runner(std::move(runner));
}

std::vector<library::smart::SmartPlaylistSummary> AudioEngine::list_smart_playlists() {
  return smart_playlists_.list();
}

std::optional<library::smart::SmartPlaylist> AudioEngine::get_smart_playlist(const std::string& id) {
  return smart_playlists_.get(id);
}

std::expected<library::smart::SmartPlaylist, std::string> AudioEngine::create_smart_playlist(std::string name,
                                                                                             std::string description) {
  return smart_playlists_.create(std::move(name), std::move(description));
}

std::expected<bool, std::string> AudioEngine::update_smart_playlist(
    const std::string& id, const library::smart::SmartPlaylistUpdate& payload) {
  return smart_playlists_.update(id, payload);
}

// Carries no bool, unlike the update: the caller learns only success or an error text.
std::expected<void, std::string> AudioEngine::delete_smart_playlist(const std::string& id) {
  return smart_playlists_.remove(id);
}

std::expected<std::vector<PlaylistEntry>, std::string> AudioEngine::evaluate_smart_playlist(const std::string& id) {
  return smart_playlists_.evaluate(id);
}

std::expected<std::vector<PlaylistEntry>, std::string> AudioEngine::evaluate_smart_playlist_filtered(
    const std::string& id) {
  return smart_playlists_.evaluate_filtered(id);
}

// The pool is only read and the pick is returned by value, so it stays valid after the caller
// drops the pool. An empty optional means there is no pick.
std::optional<PlaylistEntry> AudioEngine::get_next_harmonic_track(std::string_view current_key,
                                                                  const std::vector<PlaylistEntry>& pool) {
  return library::smart::get_next_harmonic_track(current_key, pool);
}

}  // namespace app_lib::app
