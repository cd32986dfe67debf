// What puts an entry of the play queue or of a deck's playlist on a deck: the moves that
// span the playlist engine, what autoplay decoded ahead for the deck, and the deck's
// load. A move asks the playlist engine under its slot; what was decoded ahead for the
// old position is dropped, and the answered entry loads paused after the slot is
// released. Deleting a playlist belongs here too: a deck it was attached to loses what
// was decoded ahead for it.
//
//   DeckFeed feed(playlists, autoplay, queue, mixer);
//   feed.load_next_from_queue(support::Deck::A);          // the head, paused
//   feed.load_playlist(support::Deck::B, id, 0);          // entry 0 of the playlist
//   feed.next(support::Deck::B);
//
// Thread contract: any non-real-time thread. The playlist slot is held for the playlist
// engine's answer only (a deck's flags are read before it); then a deck's pending lock,
// then the deck's load (deck_mixer.h). The queue's head is taken under the queue list
// alone. The subsystems belong to the engine and outlive this object.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "library/playlists/playlist.h"
#include "support/deck.h"

namespace app_lib::app {

class DeckMixer;
class PlayQueue;
class PlaylistAutoplay;
class Playlists;

class DeckFeed {
 public:
  DeckFeed(const Playlists& playlists, PlaylistAutoplay& autoplay, PlayQueue& queue, DeckMixer& mixer)
      : playlists_(playlists), autoplay_(autoplay), queue_(queue), mixer_(mixer) {}

  // Takes the head entry onto the deck (paused); nothing at all with an empty queue.
  void load_next_from_queue(support::Deck deck);

  // The answered entry is loaded onto the deck paused; nothing is loaded when the
  // playlist engine answers no entry (and nothing at all before the start-up wiring).
  void load_playlist(support::Deck deck, const std::string& playlist_id, std::size_t start_index);
  void next(support::Deck deck);
  void prev(support::Deck deck);
  void seek_to(support::Deck deck, std::size_t index);
  // Detaches the deck's playlist (its track stays) and drops what was decoded ahead for it.
  void unload_playlist(support::Deck deck);
  // The deck's playlist position with the deck's pre-decode flags; none while no
  // playlist is attached.
  std::optional<library::playlists::PlaylistStateEvent> playlist_state(support::Deck deck) const;

  // "Playlist engine not ready" before the start-up wiring (or without a database); a
  // storage failure answers the playlist engine's text.
  std::expected<void, std::string> delete_playlist(const std::string& id);

 private:
  // After a move that answered an entry: the old position's decoded-ahead track goes,
  // the entry loads paused.
  void load_answer(support::Deck deck, std::optional<std::string> path);

  const Playlists& playlists_;
  PlaylistAutoplay& autoplay_;
  PlayQueue& queue_;
  DeckMixer& mixer_;
};

}  // namespace app_lib::app
