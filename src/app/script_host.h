// The studio as a script sees it: library reads, queue pushes as one change per call,
// and the target playlist. An urgent push goes through the deck feed, so an entry cued on
// the idle deck goes back behind it, as with the urgent push command. A preview host reads
// the library the same way but changes nothing, so a preview leaves the queue and the
// playlists exactly as they were.
//
//   EngineScriptHost host(library, queue, feed, playlists, EngineScriptHost::Mode::Apply);
//   auto result = script::run_script(source, host, target_playlist);
//
// Thread contract: one run's thread; each call takes the engine locks it needs for that
// call only (library slot, the deck feed's cues, queue list, playlist slot, database
// slot), so other threads may change the queue between two calls of one script.
#pragma once

#include "app/play_queue.h"
#include "script/host.h"

namespace app_lib::app {

class DeckFeed;
class LibraryService;
class Playlists;

class EngineScriptHost final : public script::ScriptHost {
 public:
  enum class Mode { Apply, Preview };

  EngineScriptHost(LibraryService& library, PlayQueue& queue, DeckFeed& feed, Playlists& playlists, Mode mode)
      : library_(library), queue_(queue), feed_(feed), playlists_(playlists), mode_(mode) {}

  std::expected<std::vector<library::LibraryTrack>, std::string> get_library_tracks(
      const library::TrackFilter& filter) override;
  std::expected<std::vector<library::LibraryTrack>, std::string> search_library(const std::string& query) override;
  void queue_clear() override;
  void queue_push(std::vector<library::playlists::PlaylistEntry> entries) override;
  void queue_push_urgent(std::vector<library::playlists::PlaylistEntry> entries) override;
  std::expected<void, std::string> set_playlist_tracks(const std::string& playlist_id,
                                                       std::vector<library::playlists::PlaylistEntry> entries) override;
  std::expected<void, std::string> add_tracks_to_playlist(
      const std::string& playlist_id, std::vector<library::playlists::PlaylistEntry> entries) override;

 private:
  LibraryService& library_;
  PlayQueue& queue_;
  DeckFeed& feed_;
  Playlists& playlists_;
  Mode mode_;
};

}  // namespace app_lib::app
