// The facade's playlists: forwarded to the playlist engine under its slot; the deck
// moves load the answered entry after the slot is released.
#include "app/engine.h"
#include "app/reporter_rules.h"

namespace app_lib::app {
namespace {

using library::playlists::PlaylistEngine;

// An edit stores what it changes: without the engine (no database) it cannot, and says so.
template <class Fn>
std::expected<bool, std::string> edit_or_not_ready(const Playlists& playlists, Fn fn) {
  return playlists.with_engine([&](PlaylistEngine* e) -> std::expected<bool, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return fn(*e);
  });
}

}  // namespace

void AudioEngine::on_reporter_tick(std::uint64_t tick) {
  now_playing_.check_on_air();
  autoplay_.tick();
  if (tick % kScheduleEveryTicks == 0) {
    // About once a second: a database file removed under the studio is told at once,
    // not only by the next write it refuses.
    storage_.check_database();
    storage_.note_lost_file("library.db", library_.file_fault());
    executor_.run_due();
  }
}

void AudioEngine::build_playlists(std::shared_ptr<db::VelkoDb> database) {
  playlists_.build(std::move(database));
}

std::expected<library::playlists::Playlist, std::string> AudioEngine::create_playlist(
    std::string name, std::string description, library::playlists::PlaylistScope scope) {
  return playlists_.with_engine([&](PlaylistEngine* e) -> std::expected<library::playlists::Playlist, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return e->create(std::move(name), std::move(description), scope);
  });
}

std::expected<void, std::string> AudioEngine::delete_playlist(const std::string& id) {
  std::array<bool, 2> attached{};
  auto done = playlists_.with_engine([&](PlaylistEngine* e) -> std::expected<void, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    for (support::Deck d : support::kDecks) attached[support::deck_index(d)] = e->deck_playlist(d) == id;
    return e->remove(id);
  });
  for (support::Deck d : support::kDecks)
    if (attached[support::deck_index(d)]) autoplay_.drop_pending(d);
  return done;
}

std::optional<library::playlists::Playlist> AudioEngine::get_playlist(const std::string& id) {
  return playlists_.get_marked(id);
}

std::vector<library::playlists::PlaylistSummary> AudioEngine::list_playlists() {
  return playlists_.list_marked();
}

std::expected<bool, std::string> AudioEngine::update_playlist_meta(const std::string& id, std::string name,
                                                                   std::string description) {
  return edit_or_not_ready(
      playlists_, [&](PlaylistEngine& e) { return e.update_meta(id, std::move(name), std::move(description)); });
}

std::expected<bool, std::string> AudioEngine::set_playlist_tracks(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.set_entries(id, std::move(entries)); });
}

std::expected<bool, std::string> AudioEngine::add_tracks_to_playlist(
    const std::string& id, std::vector<library::playlists::PlaylistEntry> entries) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.add_entries(id, std::move(entries)); });
}

std::expected<bool, std::string> AudioEngine::remove_track_from_playlist(const std::string& id, std::size_t index) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.remove_entry(id, index); });
}

std::expected<bool, std::string> AudioEngine::reorder_playlist_tracks(const std::string& id, std::size_t from,
                                                                      std::size_t to) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.reorder(id, from, to); });
}

std::expected<bool, std::string> AudioEngine::set_playlist_mode(const std::string& id,
                                                                library::playlists::PlaybackMode mode) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.set_mode(id, mode); });
}

std::expected<bool, std::string> AudioEngine::set_playlist_loop_mode(const std::string& id,
                                                                     library::playlists::LoopMode mode) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.set_loop_mode(id, mode); });
}

std::expected<bool, std::string> AudioEngine::set_playlist_scope(const std::string& id,
                                                                 library::playlists::PlaylistScope scope) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.set_scope(id, scope); });
}

std::expected<bool, std::string> AudioEngine::set_entry_crossfade(
    const std::string& id, std::size_t index, std::optional<library::playlists::CrossfadeEntryConfig> config) {
  return edit_or_not_ready(playlists_, [&](PlaylistEngine& e) { return e.set_entry_crossfade(id, index, config); });
}

std::expected<void, std::string> AudioEngine::set_playlist_track_cover_art(
    const std::string& id, const std::string& path, const std::optional<std::string>& cover_art) {
  return playlists_.with_engine([&](PlaylistEngine* e) -> std::expected<void, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    return e->set_track_cover_art(id, path, cover_art);
  });
}

void AudioEngine::load_playlist_to_deck(support::Deck deck, const std::string& playlist_id, std::size_t start_index) {
  auto path = playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<std::string> {
    return e ? e->load_to_deck(deck, playlist_id, start_index) : std::nullopt;
  });
  // A new position: what was decoded ahead belongs to the old one.
  autoplay_.drop_pending(deck);
  if (path) load_track(deck, std::move(*path), false);
}

void AudioEngine::playlist_next(support::Deck deck) {
  auto path = playlists_.with_engine(
      [&](PlaylistEngine* e) -> std::optional<std::string> { return e ? e->advance_deck(deck) : std::nullopt; });
  if (path) {
    autoplay_.drop_pending(deck);
    load_track(deck, std::move(*path), false);
  }
}

void AudioEngine::playlist_prev(support::Deck deck) {
  auto path = playlists_.with_engine(
      [&](PlaylistEngine* e) -> std::optional<std::string> { return e ? e->prev_deck(deck) : std::nullopt; });
  if (path) {
    autoplay_.drop_pending(deck);
    load_track(deck, std::move(*path), false);
  }
}

void AudioEngine::playlist_seek_to(support::Deck deck, std::size_t index) {
  auto path = playlists_.with_engine(
      [&](PlaylistEngine* e) -> std::optional<std::string> { return e ? e->seek_deck_to(deck, index) : std::nullopt; });
  if (path) {
    autoplay_.drop_pending(deck);
    load_track(deck, std::move(*path), false);
  }
}

void AudioEngine::unload_playlist_from_deck(support::Deck deck) {
  playlists_.with_engine([&](PlaylistEngine* e) {
    if (e) e->unload_deck(deck);
  });
  autoplay_.drop_pending(deck);
}

std::optional<library::playlists::PlaylistStateEvent> AudioEngine::get_active_playlist_state(support::Deck deck) {
  MixerShares shares = mixer_.shares();
  const auto& d = deck == support::Deck::A ? shares.deck_a : shares.deck_b;
  bool predecoding = d->predecoding.load(std::memory_order_acquire);
  bool ready = d->has_pending();
  return playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<library::playlists::PlaylistStateEvent> {
    return e ? e->deck_state_event(deck, predecoding, ready) : std::nullopt;
  });
}

library::playlists::GaplessConfig AudioEngine::get_gapless_config() {
  return playlists_.with_engine(
      [](PlaylistEngine* e) { return e ? e->gapless() : library::playlists::GaplessConfig{}; });
}

void AudioEngine::set_gapless_config(library::playlists::GaplessConfig config) {
  playlists_.with_engine([&](PlaylistEngine* e) {
    if (e) e->set_gapless(config);
  });
}

std::optional<StandbySource> AudioEngine::get_standby_source() {
  return playlists_.get_standby_source();
}

bool AudioEngine::set_standby_source(const std::string& id, const std::string& kind) {
  return playlists_.set_standby_source(id, kind);
}

bool AudioEngine::clear_standby_source() {
  return playlists_.clear_standby_source();
}

}  // namespace app_lib::app
