/*
 * Moves entries from the play queue and from deck playlists onto the decks. Queue entries loaded
 * paused are remembered in cued_ with their load ticket, and later urgent pushes use that record
 * to swap a waiting entry for the new head. Playlist moves ask the engine for a path, drop the
 * track decoded ahead for the old position, and then load the path paused. The functions that
 * touch cued_ hold cue_mutex_, while the playlist moves leave the cues alone and a newer load
 * shows up through its ticket.
 */
#include "app/deck_feed.h"

#include <array>

#include "app/deck_mixer.h"
#include "app/play_queue.h"
#include "app/playlist_autoplay.h"
#include "app/playlists.h"

namespace app_lib::app {

using library::playlists::PlaylistEngine;

// The lock spans the take, the load and the cue record, so an urgent push cannot run while the
// entry has left the queue but is not yet known as cued.
std::optional<QueueEntry> DeckFeed::load_next_from_queue(support::Deck deck, bool auto_play) {
  std::lock_guard lock(cue_mutex_);
  auto head = queue_.take_head();
  if (!head) return std::nullopt;
  std::uint64_t ticket = mixer_.load_track(deck, head->entry.path, auto_play);
  auto& cue = cued_[support::deck_index(deck)];
  if (auto_play)
    cue.reset();
  else
    cue = Cue{*head, ticket};
  return head;
}

bool DeckFeed::still_cued(support::Deck deck) {
  auto& cue = cued_[support::deck_index(deck)];
  if (!cue) return false;
  MixerShares shares = mixer_.shares();
  const audio::DeckControl& d = deck == support::Deck::A ? *shares.deck_a : *shares.deck_b;
  // All three conditions must hold. If a cue was recorded with ticket 7 and the deck now carries
  // 8, another load has replaced it, and the cue is dropped even if the deck is paused at frame 0.
  if (d.load_ticket.load(std::memory_order_acquire) == cue->ticket && !d.playing.load(std::memory_order_acquire) &&
      d.position.load(std::memory_order_relaxed) == 0)
    return true;
  cue.reset();
  return false;
}

void DeckFeed::forget_started_cues() {
  std::lock_guard lock(cue_mutex_);
  // Called for its side effect: still_cued resets each cue that no longer holds.
  for (support::Deck deck : support::kDecks) (void)still_cued(deck);
}

// Expects cue_mutex_ to be held by the caller. The mutex is not recursive, so locking it here
// would deadlock.
void DeckFeed::recue_after_urgent() {
  for (support::Deck deck : support::kDecks) {
    if (!still_cued(deck)) continue;
    auto& cue = cued_[support::deck_index(deck)];
    auto head = queue_.exchange_head(cue->entry);
    if (!head) continue;  // the cued entry still airs first
    std::uint64_t ticket = mixer_.load_track(deck, head->entry.path, false);
    // The replacement is cued under its own new ticket; keeping the old one would make the next
    // still_cued call forget it.
    cue = Cue{std::move(*head), ticket};
  }
}

db::WriteResult DeckFeed::push_urgent(library::playlists::PlaylistEntry entry) {
  std::lock_guard lock(cue_mutex_);
  auto stored = queue_.push_urgent(std::move(entry));
  // Runs whatever the write result says, because that result is only passed back to the caller.
  recue_after_urgent();
  return stored;
}

void DeckFeed::push_urgent_all(std::vector<library::playlists::PlaylistEntry> entries) {
  std::lock_guard lock(cue_mutex_);
  // The whole batch is queued before the cues are looked at, so a deck is not reloaded once per
  // entry.
  queue_.push_all(std::move(entries), QueuePriority::Urgent);
  recue_after_urgent();
}

void DeckFeed::play_next(library::playlists::PlaylistEntry entry) {
  std::lock_guard lock(cue_mutex_);
  db::ignore_failure(queue_.push_urgent(std::move(entry)));  // a failed save is announced by the queue
  MixerShares decks = mixer_.shares();
  if (decks.deck_a->playing.load(std::memory_order_acquire) || decks.deck_b->playing.load(std::memory_order_acquire)) {
    recue_after_urgent();
    return;
  }
  // Deck A is replaced: what it held cued has not aired and goes back first.
  if (still_cued(support::Deck::A)) {
    // Goes back before the head is taken below, and the cue is then cleared so the entry is not
    // held both in the queue and as a cue.
    queue_.put_back(std::move(cued_[0]->entry));
    cued_[0].reset();
  }
  // Loaded playing, so no cue is recorded for it.
  if (auto head = queue_.take_head()) mixer_.load_track(support::Deck::A, head->entry.path, true);
}

// Without a path the deck keeps its position, so the track decoded ahead still fits and is left in
// place.
void DeckFeed::load_answer(support::Deck deck, std::optional<std::string> path) {
  if (!path) return;
  autoplay_.drop_pending(deck);
  mixer_.load_track(deck, std::move(*path), false);
}

void DeckFeed::load_playlist(support::Deck deck, const std::string& playlist_id, std::size_t start_index) {
  auto path = playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<std::string> {
    return e ? e->load_to_deck(deck, playlist_id, start_index) : std::nullopt;
  });
  // A new position: what was decoded ahead belongs to the old one, whatever was answered.
  autoplay_.drop_pending(deck);
  if (path) mixer_.load_track(deck, std::move(*path), false);
}

// A missing engine and an engine with no further entry both give an empty answer, which
// load_answer ignores.
void DeckFeed::next(support::Deck deck) {
  load_answer(deck, playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<std::string> {
    return e ? e->advance_deck(deck) : std::nullopt;
  }));
}

void DeckFeed::prev(support::Deck deck) {
  load_answer(deck, playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<std::string> {
    return e ? e->prev_deck(deck) : std::nullopt;
  }));
}

void DeckFeed::seek_to(support::Deck deck, std::size_t index) {
  load_answer(deck, playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<std::string> {
    return e ? e->seek_deck_to(deck, index) : std::nullopt;
  }));
}

// Only the playlist link and the pending track go; the mixer is not called, so the loaded track
// stays.
void DeckFeed::unload_playlist(support::Deck deck) {
  playlists_.with_engine([&](PlaylistEngine* e) {
    if (e) e->unload_deck(deck);
  });
  autoplay_.drop_pending(deck);
}

std::optional<library::playlists::PlaylistStateEvent> DeckFeed::playlist_state(support::Deck deck) const {
  MixerShares shares = mixer_.shares();
  // A reference into the local shares, which must stay in scope while the flags are read.
  const auto& d = deck == support::Deck::A ? shares.deck_a : shares.deck_b;
  bool predecoding = d->predecoding.load(std::memory_order_acquire);
  bool ready = d->has_pending();
  return playlists_.with_engine([&](PlaylistEngine* e) -> std::optional<library::playlists::PlaylistStateEvent> {
    return e ? e->deck_state_event(deck, predecoding, ready) : std::nullopt;
  });
}

std::expected<void, std::string> DeckFeed::delete_playlist(const std::string& id) {
  std::array<bool, 2> attached{};
  auto done = playlists_.with_engine([&](PlaylistEngine* e) -> std::expected<void, std::string> {
    if (!e) return std::unexpected(std::string(kPlaylistEngineNotReady));
    // Noted before the removal, since afterwards the engine may no longer tie the deck to this id.
    for (support::Deck d : support::kDecks) attached[support::deck_index(d)] = e->deck_playlist(d) == id;
    return e->remove(id);
  });
  // Runs whether or not the removal succeeded; without an engine both flags are still false and
  // nothing is dropped.
  for (support::Deck d : support::kDecks)
    if (attached[support::deck_index(d)]) autoplay_.drop_pending(d);
  return done;
}

}  // namespace app_lib::app
