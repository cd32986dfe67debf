#include "app/script_host.h"

#include "app/engine.h"

namespace app_lib::app {

std::expected<std::vector<library::LibraryTrack>, std::string> EngineScriptHost::get_library_tracks(
    const library::TrackFilter& filter) {
  return engine_.get_library_tracks(filter);
}

std::expected<std::vector<library::LibraryTrack>, std::string> EngineScriptHost::search_library(
    const std::string& query) {
  return engine_.search_library(query);
}

void EngineScriptHost::queue_clear() {
  if (mode_ == Mode::Apply) queue_.clear();
}

void EngineScriptHost::queue_push(std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Apply) queue_.push_all(std::move(entries), QueuePriority::Normal);
}

void EngineScriptHost::queue_push_urgent(std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Apply) queue_.push_all(std::move(entries), QueuePriority::Urgent);
}

// The playlist engine is not part of the studio yet: a run that would change a playlist
// says so at its line instead of pretending it did.
std::expected<void, std::string> EngineScriptHost::set_playlist_tracks(const std::string&,
                                                                       std::vector<library::playlists::PlaylistEntry>) {
  if (mode_ == Mode::Preview) return {};
  return std::unexpected(std::string("Playlist engine not ready"));
}

std::expected<void, std::string> EngineScriptHost::add_tracks_to_playlist(
    const std::string&, std::vector<library::playlists::PlaylistEntry>) {
  if (mode_ == Mode::Preview) return {};
  return std::unexpected(std::string("Playlist engine not ready"));
}

}  // namespace app_lib::app
