// A studio for scripts without the studio: a library of tracks in memory, a queue with
// the engine's urgent rule, and named playlists. The interpreter tests and the fuzzer
// run scripts against it.
//
//   FakeScriptHost host;
//   host.library = {track("A", 60), track("B", 120)};
//   host.queue = {{entry("U"), true}, {entry("N"), false}};
//   run_script("queue.push_urgent(library.all())", host, std::nullopt);
//   host.queue_titles();   // "U,B,A,N"
//
// Thread contract: one thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/host.h"

namespace app_lib::script::testing {

using library::LibraryTrack;
using library::playlists::PlaylistEntry;

inline LibraryTrack track(const std::string& title, double secs, const std::string& genre = "rock") {
  LibraryTrack t;
  t.path = "/music/" + title + ".flac";
  t.title = title;
  t.artist = "Artist " + title;
  t.duration_secs = secs;
  t.genres_json = "[\"" + genre + "\"]";
  return t;
}

inline PlaylistEntry entry(const std::string& title) {
  PlaylistEntry e;
  e.path = "/music/" + title + ".flac";
  e.title = title;
  return e;
}

class FakeScriptHost : public ScriptHost {
 public:
  std::vector<LibraryTrack> library;
  bool library_ready = true;
  std::vector<std::pair<PlaylistEntry, bool>> queue;  // entry, urgent
  std::map<std::string, std::vector<PlaylistEntry>> playlists;
  int queue_changes = 0;  // one per queue call, however many entries it carries

  std::expected<std::vector<LibraryTrack>, std::string> get_library_tracks(
      const library::TrackFilter& filter) override {
    if (!library_ready) return std::unexpected(std::string("Library not ready"));
    std::vector<LibraryTrack> out;
    for (const auto& t : library) {
      if (out.size() == 200) break;  // the library's own default limit
      if (filter.genre && t.genres_json.find("\"" + *filter.genre + "\"") == std::string::npos) continue;
      if (filter.query && t.title.find(*filter.query) == std::string::npos) continue;
      out.push_back(t);
    }
    return out;
  }
  std::expected<std::vector<LibraryTrack>, std::string> search_library(const std::string& query) override {
    library::TrackFilter filter;
    filter.query = query;
    return get_library_tracks(filter);
  }
  void queue_clear() override {
    ++queue_changes;
    queue.clear();
  }
  void queue_push(std::vector<PlaylistEntry> entries) override {
    ++queue_changes;
    for (auto& e : entries) queue.emplace_back(std::move(e), false);
  }
  void queue_push_urgent(std::vector<PlaylistEntry> entries) override {
    ++queue_changes;
    for (auto& e : entries) {
      std::size_t k = 0;
      while (k < queue.size() && queue[k].second) ++k;
      queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(k), {std::move(e), true});
    }
  }
  std::expected<void, std::string> set_playlist_tracks(const std::string& id,
                                                       std::vector<PlaylistEntry> entries) override {
    auto found = playlists.find(id);
    if (found == playlists.end()) return std::unexpected("Playlist '" + id + "' not found");
    found->second = std::move(entries);
    return {};
  }
  std::expected<void, std::string> add_tracks_to_playlist(const std::string& id,
                                                          std::vector<PlaylistEntry> entries) override {
    auto found = playlists.find(id);
    if (found == playlists.end()) return std::unexpected("Playlist '" + id + "' not found");
    for (auto& e : entries) found->second.push_back(std::move(e));
    return {};
  }

  std::string queue_titles() const {
    std::string out;
    for (const auto& [e, urgent] : queue) out += (out.empty() ? "" : ",") + e.title;
    return out;
  }
};

}  // namespace app_lib::script::testing
