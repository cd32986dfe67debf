// The facade's playlists: forwarded to the playlist subsystem, and the deck moves to
// the deck feed; the reporter's steps after deck states and meters.
#include "app/engine.h"
#include "app/reporter_rules.h"

namespace app_lib::app {

// Runs the periodic playback checks and forwards the playlist operations. Each tick checks what is
// on air and then steps the autoplay; a slower branch checks the database files and runs what the
// schedule has due. Edits and settings of stored playlists go to playlists_, while calls that move
// a playlist on a deck go to deck_feed_. Deletion also goes through the deck feed, unlike the
// other edits.
void AudioEngine::on_reporter_tick(std::uint64_t tick) {
  now_playing_.check_on_air();
  autoplay_.tick();
  // Tick 0 passes too, since 0 % n is 0: with a divisor of 10, ticks 0, 10 and 20 would enter. The
  // constant must never be zero, because the modulo would then be undefined.
  if (tick % kScheduleEveryTicks == 0) {
    // About once a second: a database file removed under the studio is told at once,
    // not only by the next write it refuses.
    storage_.check_database();
    // The library's fault is handed over on each slow pass, whether or not it has changed, so
    // telling a new loss from a known one is not done in this loop.
    storage_.note_lost_file("library.db", library_.file_fault());
    // Comes after the file checks, so a lost file is looked for before scheduled work starts in
    // the same pass.
    executor_.run_due();
  }
}

void AudioEngine::build_playlists(std::shared_ptr<db::VelkoDb> database) {
  playlists_.build(std::move(database));
}

std::expected<library::playlists::Playlist, std::string> AudioEngine::create_playlist(
    std::string name, std::string description, library::playlists::PlaylistScope scope) {
  return playlists_.create(std::move(name), std::move(description), scope);
}

// Keep this on the deck feed, which also loads and unloads playlists on decks; calling playlists_
// directly would delete the playlist without the feed taking part.
std::expected<void, std::string> AudioEngine::delete_playlist(const std::string& id) {
  return deck_feed_.delete_playlist(id);
}

std::optional<library::playlists::Playlist> AudioEngine::get_playlist(const std::string& id) {
  return playlists_.get_marked(id);
}

std::vector<library::playlists::PlaylistSummary> AudioEngine::list_playlists() {
  return playlists_.list_marked();
}

// Both texts are plain strings, so the types offer no "leave unchanged" form: an empty description
// is passed on as an empty description, not skipped.
std::expected<bool, std::string> AudioEngine::update_playlist_meta(const std::string& id, std::string name,
                                                                   std::string description) {
  return playlists_.update_meta(id, std::move(name), std::move(description));
}

// Takes the same arguments as add_tracks_to_playlist, so calling one in place of the other
// compiles without a warning.
std::expected<bool, std::string> AudioEngine::set_playlist_tracks(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  return playlists_.set_tracks(id, std::move(entries));
}

std::expected<bool, std::string> AudioEngine::add_tracks_to_playlist(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  return playlists_.add_tracks(id, std::move(entries));
}

std::expected<bool, std::string> AudioEngine::remove_track_from_playlist(const std::string& id, std::size_t index) {
  return playlists_.remove_track(id, index);
}

std::expected<bool, std::string> AudioEngine::reorder_playlist_tracks(const std::string& id, std::size_t from,
                                                                      std::size_t to) {
  return playlists_.reorder_tracks(id, from, to);
}

std::expected<bool, std::string> AudioEngine::set_playlist_mode(const std::string& id,
                                                                library::playlists::PlaybackMode mode) {
  return playlists_.set_mode(id, mode);
}

std::expected<bool, std::string> AudioEngine::set_playlist_loop_mode(const std::string& id,
                                                                     library::playlists::LoopMode mode) {
  return playlists_.set_loop_mode(id, mode);
}

std::expected<bool, std::string> AudioEngine::set_playlist_scope(const std::string& id,
                                                                 library::playlists::PlaylistScope scope) {
  return playlists_.set_scope(id, scope);
}

// An empty config is passed on like a filled one, so the subsystem sees it as a request of its
// own; nothing is skipped here.
std::expected<bool, std::string> AudioEngine::set_entry_crossfade(
    const std::string& id, std::size_t index, std::optional<library::playlists::CrossfadeEntryConfig> config) {
  return playlists_.set_entry_crossfade(id, index, config);
}

std::expected<void, std::string> AudioEngine::set_playlist_track_cover_art(
    const std::string& id, const std::string& path, const std::optional<std::string>& cover_art) {
  return playlists_.set_track_cover_art(id, path, cover_art);
}

// Nothing comes back, whatever the playlist id or start index, so a caller that must know what the
// deck holds can ask get_active_playlist_state.
void AudioEngine::load_playlist_to_deck(support::Deck deck, const std::string& playlist_id, std::size_t start_index) {
  deck_feed_.load_playlist(deck, playlist_id, start_index);
}

void AudioEngine::playlist_next(support::Deck deck) {
  deck_feed_.next(deck);
}

void AudioEngine::playlist_prev(support::Deck deck) {
  deck_feed_.prev(deck);
}

void AudioEngine::playlist_seek_to(support::Deck deck, std::size_t index) {
  deck_feed_.seek_to(deck, index);
}

void AudioEngine::unload_playlist_from_deck(support::Deck deck) {
  deck_feed_.unload_playlist(deck);
}

// The optional can be empty, so check it before reading the state.
std::optional<library::playlists::PlaylistStateEvent> AudioEngine::get_active_playlist_state(support::Deck deck) {
  return deck_feed_.playlist_state(deck);
}

library::playlists::GaplessConfig AudioEngine::get_gapless_config() {
  return playlists_.gapless();
}

void AudioEngine::set_gapless_config(library::playlists::GaplessConfig config) {
  playlists_.set_gapless(config);
}

std::optional<StandbySource> AudioEngine::get_standby_source() {
  return playlists_.get_standby_source();
}

// The id comes before the kind and both are strings, so exchanged arguments compile. A false gives
// no reason, and clear_standby_source answers in the same way.
bool AudioEngine::set_standby_source(const std::string& id, const std::string& kind) {
  return playlists_.set_standby_source(id, kind);
}

bool AudioEngine::clear_standby_source() {
  return playlists_.clear_standby_source();
}

}  // namespace app_lib::app
