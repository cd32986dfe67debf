#include "app/script_host.h"

#include <fmt/format.h>

#include "app/deck_feed.h"
#include "app/library_service.h"
#include "app/playlists.h"

namespace app_lib::app {

std::expected<std::vector<library::LibraryTrack>, std::string> EngineScriptHost::get_library_tracks(
    const library::TrackFilter& filter) {
  return library_.tracks(filter);
}

std::expected<std::vector<library::LibraryTrack>, std::string> EngineScriptHost::search_library(
    const std::string& query) {
  return library_.search(query);
}

void EngineScriptHost::queue_clear() {
  if (mode_ == Mode::Apply) db::ignore_failure(queue_.clear());  // logged and announced by the queue
}

void EngineScriptHost::queue_push(std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Apply) queue_.push_all(std::move(entries), QueuePriority::Normal);
}

void EngineScriptHost::queue_push_urgent(std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Apply) feed_.push_urgent_all(std::move(entries));
}

namespace {

// The engine's false (an unknown playlist, or no playlist engine yet) becomes a text, so
// the run stops at its line instead of pretending it changed the playlist.
std::expected<void, std::string> changed(const std::expected<bool, std::string>& answer, const std::string& id) {
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return std::unexpected(fmt::format("Playlist '{}' not found", id));
  return {};
}

}  // namespace

std::expected<void, std::string> EngineScriptHost::set_playlist_tracks(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Preview) return {};
  return changed(playlists_.set_tracks(id, std::move(entries)), id);
}

std::expected<void, std::string> EngineScriptHost::add_tracks_to_playlist(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  if (mode_ == Mode::Preview) return {};
  return changed(playlists_.add_tracks(id, std::move(entries)), id);
}

}  // namespace app_lib::app
