// The reporter's playlist step: a deck that reached the end of its track gets the next
// entry of its playlist (else the head of the play queue, unless the front end runs the
// transitions and takes the head itself) and plays it; a few seconds
// before the end the next entry is decoded ahead, so the render callback can put it on
// air in the frame after the last one of the ending track (DeckControl::pending).
//
//   PlaylistAutoplay autoplay(playlists, mixer, queue, worker, events.slot());
//   autoplay.tick();            // reporter thread, every tick: deck A, then deck B
//
// Thread contract: tick() from the reporter thread only. It holds the playlist slot for
// the whole step and takes inside it, one at a time, a deck's pending lock, its install
// lock, the queue list and the handle slot. Decoding runs on the worker's pre-decode
// lane and takes only the deck's pending lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/deck_mixer.h"
#include "app/events.h"
#include "app/play_queue.h"
#include "app/playlists.h"
#include "support/background_worker.h"
#include "support/deck.h"

namespace app_lib::app {

class PlaylistAutoplay {
 public:
  PlaylistAutoplay(const Playlists& playlists, DeckMixer& mixer, PlayQueue& queue, support::BackgroundWorker& worker,
                   std::shared_ptr<AppHandleSlot> events)
      : playlists_(playlists), mixer_(mixer), queue_(queue), worker_(worker), events_(std::move(events)) {}

  void tick();
  // Drops a deck's decoded-ahead track (its playlist was detached or deleted).
  void drop_pending(support::Deck deck);

 private:
  struct DeckTurn {
    std::shared_ptr<audio::DeckControl> deck;
    support::Deck name;
    std::size_t index() const { return support::deck_index(name); }  // into the per-deck arrays
  };
  void end_of_track(const DeckTurn& t, library::playlists::PlaylistEngine& engine);
  void pre_decode(const DeckTurn& t, library::playlists::PlaylistEngine& engine);
  void emit_state(const DeckTurn& t, library::playlists::PlaylistEngine& engine);

  const Playlists& playlists_;
  DeckMixer& mixer_;
  PlayQueue& queue_;
  support::BackgroundWorker& worker_;
  std::shared_ptr<AppHandleSlot> events_;
  // The track a pre-decode was last started for, per deck (its load ticket and the count
  // of ends handled here): a failed decode is not retried on every tick until the end.
  std::array<std::uint64_t, 2> ends_{};
  std::array<std::pair<std::uint64_t, std::uint64_t>, 2> attempted_{};
  std::array<bool, 2> attempted_any_{};
};

}  // namespace app_lib::app
