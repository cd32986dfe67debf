// What a script may do to the studio: the seven operations the interpreter calls. The
// engine implements it (app/script_host.h), and so do the tests and the fuzzer, with a
// fake library, queue and playlists.
//
//   class Host : public ScriptHost { ... };
//   Host host;
//   ScriptRunResult r = run_script("queue.push(library.all())", host, std::nullopt);
//
// A queue push hands over the whole list of one call, so that one script statement
// costs the studio one queue change (one announcement, one stored rewrite) however many
// entries it pushes.
// Thread contract: a host is called from the thread that runs the script, one call at a
// time; what it reaches may be shared with other threads under its own locks.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "library/playlists/entry.h"
#include "library/track_records.h"

namespace app_lib::script {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // The library's answers, or its error text ("Library not ready").
  virtual std::expected<std::vector<library::LibraryTrack>, std::string> get_library_tracks(
      const library::TrackFilter& filter) = 0;
  virtual std::expected<std::vector<library::LibraryTrack>, std::string> search_library(const std::string& query) = 0;

  virtual void queue_clear() = 0;
  // Appends the entries at the tail, in the order given.
  virtual void queue_push(std::vector<library::playlists::PlaylistEntry> entries) = 0;
  // Pushes each entry as urgent in the order given: each lands after the urgent run at
  // the head, so the last one given stands first.
  virtual void queue_push_urgent(std::vector<library::playlists::PlaylistEntry> entries) = 0;

  // The target playlist's entries replaced or appended; the error says why the
  // playlist was not changed.
  virtual std::expected<void, std::string> set_playlist_tracks(
      const std::string& playlist_id, std::vector<library::playlists::PlaylistEntry> entries) = 0;
  virtual std::expected<void, std::string> add_tracks_to_playlist(
      const std::string& playlist_id, std::vector<library::playlists::PlaylistEntry> entries) = 0;
};

}  // namespace app_lib::script
