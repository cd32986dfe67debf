// What puts an entry of the play queue or of a deck's playlist on a deck: the moves that
// span the playlist engine, what autoplay decoded ahead for the deck, and the deck's
// load. A move asks the playlist engine under its slot; what was decoded ahead for the
// old position is dropped, and the answered entry loads paused after the slot is
// released. Deleting a playlist belongs here too: a deck it was attached to loses what
// was decoded ahead for it.
//
// Every entry taken off the play queue for a deck is taken here (or by the reporter's
// end-of-track step when no front end runs the transitions). An entry taken paused stays
// cued on its deck until the deck plays: an urgent entry queued meanwhile airs before it,
// so the cued entry goes back to the queue behind the urgent ones and the deck takes the
// urgent head instead.
//
//   DeckFeed feed(playlists, autoplay, queue, mixer);
//   feed.load_next_from_queue(support::Deck::A);          // the head, paused and cued
//   feed.push_urgent(entry);                              // queued, and cued ahead of a cued normal one
//   feed.load_playlist(support::Deck::B, id, 0);          // entry 0 of the playlist
//   feed.next(support::Deck::B);
//
// Thread contract: any non-real-time thread. The playlist slot is held for the playlist
// engine's answer only (a deck's flags are read before it); then a deck's pending lock,
// then the deck's load (deck_mixer.h). The cues' mutex is held around a take and its
// load (cues, then the queue's own locks, then the deck's load). The subsystems belong
// to the engine and outlive this object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/queue.h"
#include "db/write_result.h"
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

  // Takes the head entry onto the deck (paused and cued, or playing) and answers it;
  // nothing at all with an empty queue.
  std::optional<QueueEntry> load_next_from_queue(support::Deck deck, bool auto_play = false);
  // Urgent entries go behind the urgent run at the head; a deck cued with a normal entry
  // takes the new head instead, its entry going back behind the urgent ones.
  [[nodiscard]] db::WriteResult push_urgent(library::playlists::PlaylistEntry entry);
  void push_urgent_all(std::vector<library::playlists::PlaylistEntry> entries);
  // A scheduled "play next" entry: queued urgent; when neither deck plays, the head
  // plays on deck A at once (deck A's cued entry going back first), else it is cued.
  void play_next(library::playlists::PlaylistEntry entry);
  // The reporter's tick: a cued entry whose deck has started it has aired and is no
  // longer cued (a later stop at frame 0 does not bring it back).
  void forget_started_cues();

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

  // An entry on a deck that has not started it: the deck's load ticket of its load.
  struct Cue {
    QueueEntry entry;
    std::uint64_t ticket = 0;
  };
  // With the cues' mutex held: whether the deck still holds its cue unplayed (no newer
  // load or unload, not playing, at frame 0); a cue that went is forgotten.
  bool still_cued(support::Deck deck);
  void recue_after_urgent();

  const Playlists& playlists_;
  PlaylistAutoplay& autoplay_;
  PlayQueue& queue_;
  DeckMixer& mixer_;
  std::mutex cue_mutex_;
  std::array<std::optional<Cue>, 2> cued_;
};

}  // namespace app_lib::app
