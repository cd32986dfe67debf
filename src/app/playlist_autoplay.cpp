#include "app/playlist_autoplay.h"

#include "app/engine_worker.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};

}  // namespace

void PlaylistAutoplay::tick() {
  MixerShares shares = mixer_.shares();
  playlists_.with_engine([&](library::playlists::PlaylistEngine* engine) {
    if (!engine) return;
    for (const DeckTurn& t : {DeckTurn{shares.deck_a, support::Deck::A}, DeckTurn{shares.deck_b, support::Deck::B}}) {
      end_of_track(t, *engine);
      pre_decode(t, *engine);
    }
  });
}

void PlaylistAutoplay::drop_pending(support::Deck deck) {
  MixerShares shares = mixer_.shares();
  auto d = deck == support::Deck::A ? shares.deck_a : shares.deck_b;
  (void)d->take_pending();
}

void PlaylistAutoplay::emit_state(const DeckTurn& t, library::playlists::PlaylistEngine& engine) {
  bool predecoding = t.deck->predecoding.load(std::memory_order_acquire);
  bool ready = t.deck->has_pending();
  if (auto ev = engine.deck_state_event(t.name, predecoding, ready))
    emit_built_to(*events_, "playlist-state-changed", [&] { return ev->to_json(); });
}

void PlaylistAutoplay::end_of_track(const DeckTurn& t, library::playlists::PlaylistEngine& engine) {
  if (t.deck->finish_swap()) {
    // The callback already put the decoded-ahead entry on air: the position follows it.
    ++ends_[t.index()];
    (void)engine.advance_deck(t.name);
    emit_state(t, engine);
    return;
  }
  if (!t.deck->finished.exchange(false, std::memory_order_acq_rel)) return;
  ++ends_[t.index()];
  std::optional<audio::DeckBuffer> ahead = t.deck->take_pending();
  if (ahead) t.deck->predecoding.store(false, std::memory_order_release);
  std::optional<std::string> next = engine.advance_deck(t.name);
  // A buffer decoded for another rate, or kept for a playlist no longer attached, never
  // goes on air: the entry is decoded afresh (or the queue decides).
  const bool usable = ahead && ahead->sample_rate == mixer_.sample_rate() && engine.deck_playlist(t.name) && next &&
                      ahead->track_path == *next;
  if (usable) {
    mixer_.install_and_play(t.name, std::move(*ahead));
  } else if (next) {
    mixer_.load_track(t.name, *next, true);
  } else if (!front_end_runs_transitions(*events_)) {
    // With a page that runs the transitions the page takes the head (onto the other
    // deck, which it has usually cued already): one taker, so no entry is taken twice.
    if (auto head = queue_.take_head()) mixer_.load_track(t.name, head->entry.path, true);
  }
  emit_state(t, engine);
}

void PlaylistAutoplay::pre_decode(const DeckTurn& t, library::playlists::PlaylistEngine& engine) {
  audio::DeckControl& deck = *t.deck;
  if (!engine.deck_playlist(t.name)) {
    // Nothing decoded for a playlist that has left the deck may reach the air.
    if (deck.has_pending()) (void)deck.take_pending();
    return;
  }
  const std::uint32_t rate = mixer_.sample_rate();
  const std::uint64_t total = deck.total_frames.load(std::memory_order_acquire);
  if (!deck.playing.load(std::memory_order_acquire) || deck.predecoding.load(std::memory_order_acquire) || rate == 0 ||
      total == 0 || deck.has_pending())
    return;
  const std::uint64_t pos = deck.position.load(std::memory_order_relaxed);
  const std::uint64_t remaining = pos >= total ? 0 : total - pos;
  const double ahead_secs = static_cast<double>(engine.gapless().pre_decode_ahead_ms) / 1000.0;
  if (static_cast<double>(remaining) / static_cast<double>(rate) > ahead_secs) return;
  const std::pair<std::uint64_t, std::uint64_t> key{deck.load_ticket.load(std::memory_order_acquire), ends_[t.index()]};
  if (attempted_any_[t.index()] && attempted_[t.index()] == key) return;
  auto next = engine.peek_next_for_deck(t.name);
  if (!next) return;
  attempted_[t.index()] = key;
  attempted_any_[t.index()] = true;
  deck.predecoding.store(true, std::memory_order_release);
  std::shared_ptr<audio::DeckControl> target = t.deck;
  auto posted = worker_.post(kPreDecodeLane, [target, path = next->path, rate](std::stop_token stop) {
    auto loaded = audio::DeckBuffer::load(path, rate, stop);
    if (!loaded) {
      support::log_warn(kLog, "[playlist] Pre-decode failed: {}", loaded.error());
    } else {
      target->set_pending(std::move(*loaded));
      support::log_info(kLog, "[playlist] Pre-decoded: {}", path);
    }
    target->predecoding.store(false, std::memory_order_release);
  });
  if (!posted) {
    deck.predecoding.store(false, std::memory_order_release);
    support::log_warn(kLog, "[playlist] Pre-decode failed: {}", posted.error());
  }
}

}  // namespace app_lib::app
