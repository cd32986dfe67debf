// Deck loading and transport, with their "deck-state-changed" events.
#include "app/deck_mixer.h"
#include "app/engine_worker.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

// Runs decodes in the background and applies transport commands on the calling thread, which then
// emits the deck's state. load_track takes a ticket, stops the previous load and posts a task,
// which decodes without a lock and then installs under the deck's install_mutex if its ticket is
// still the latest. unload_deck and install_and_play raise the ticket under that same mutex, so a
// decode that finishes late cannot overwrite their result.
constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kEvent = "deck-state-changed";

}  // namespace

void emit_deck_event(AppHandleSlot& slot, const audio::DeckControl& deck, support::Deck name,
                     std::optional<std::string_view> state, std::optional<std::string_view> error) {
  emit_built_to(slot, kEvent, [&] {
    audio::DeckStateEvent event = deck.state_event(name);
    if (state) event.state = std::string(*state);
    if (error) event.error = std::string(*error);
    return event.to_json();
  });
}

std::stop_source DeckMixer::supersede_load(support::Deck deck) {
  std::lock_guard lock(load_mutex_);
  std::stop_source& latest = load_stops_[support::deck_index(deck)];
  latest.request_stop();
  // A stop request cannot be withdrawn, so the next load needs a new source. The returned copy
  // shares its state with the stored one, which lets a later call stop that load.
  latest = std::stop_source();
  return latest;
}

std::uint64_t DeckMixer::load_track(support::Deck name, std::string path, bool auto_play,
                                    std::optional<double> start_secs) {
  std::shared_ptr<audio::DeckControl> deck = deck_for(name);
  std::shared_ptr<AppHandleSlot> handle = events_;
  const std::uint32_t rate = sample_rate_->load(std::memory_order_relaxed);
  // fetch_add gives the old count, hence the + 1: from 4 this load gets ticket 5, and a further
  // request makes the count 6, at which the task's check fails.
  const std::uint64_t ticket = deck->load_ticket.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::stop_source cancel = supersede_load(name);

  emit_deck_event(*handle, *deck, name, "loading");

  auto task = [deck, handle, name, rate, ticket, auto_play, path = std::move(path), start_secs](std::stop_token stop) {
    // Stopped means superseded (or the engine is going): the newer request decides, and a
    // superseded load emits nothing after its "loading".
    if (stop.stop_requested()) return;
    auto loaded = audio::DeckBuffer::load(path, rate, stop);
    // Checked before the result is looked at, so a decode cut short by a newer request is not
    // reported as an error.
    if (stop.stop_requested()) return;
    std::lock_guard install(deck->install_mutex);
    // A later load (or unload) of this deck was asked for: that one decides what the deck holds.
    if (deck->load_ticket.load(std::memory_order_acquire) != ticket) return;
    if (!loaded) {
      support::log_error(kLog, "[engine] Load failed (Deck {}): {}", support::deck_name(name), loaded.error());
      emit_deck_event(*handle, *deck, name, "error", loaded.error());
      return;
    }
    deck->load_buffer(std::move(*loaded));
    // A start position takes precedence over auto_play: with 12.5 and true the deck is moved but
    // not started, while 0 or less falls through to auto_play.
    if (start_secs && *start_secs > 0) {
      // A restored session puts the deck back where it was once the track is in.
      deck->seek(*start_secs);
      emit_deck_event(*handle, *deck, name);
      return;
    }
    if (auto_play) {
      deck->play();
      emit_deck_event(*handle, *deck, name, "playing");
      support::log_info(kLog, "[engine] Deck {} loaded & auto-playing: {}", support::deck_name(name), path);
    } else {
      emit_deck_event(*handle, *deck, name, "paused");
      support::log_info(kLog, "[engine] Deck {} loaded: {}", support::deck_name(name), path);
    }
  };
  auto posted = worker_.post(deck_load_lane(name), std::move(task), std::move(cancel));
  // The task will not run, so the error event has to come from here to follow the "loading"
  // already sent; the ticket is returned even so.
  if (!posted) {
    support::log_error(kLog, "[engine] Load failed (Deck {}): {}", support::deck_name(name), posted.error());
    emit_deck_event(*handle, *deck, name, "error", posted.error());
  }
  return ticket;
}

audio::DeckStateEvent DeckMixer::deck_state(support::Deck deck) const {
  return deck_for(deck)->state_event(deck);
}

void DeckMixer::emit_state(support::Deck deck) {
  emit_deck_event(*events_, *deck_for(deck), deck);
}

void DeckMixer::play_deck(support::Deck deck) {
  deck_for(deck)->play();
  emit_state(deck);
}

void DeckMixer::pause_deck(support::Deck deck) {
  deck_for(deck)->pause();
  emit_state(deck);
}

void DeckMixer::stop_deck(support::Deck deck) {
  deck_for(deck)->stop();
  emit_state(deck);
}

void DeckMixer::unload_deck(support::Deck deck) {
  auto d = deck_for(deck);
  {
    // An unload is a newer request than any load still decoding for this deck.
    std::lock_guard install(d->install_mutex);
    d->load_ticket.fetch_add(1, std::memory_order_acq_rel);
    d->unload();
  }
  (void)supersede_load(deck);
  emit_state(deck);
}

void DeckMixer::install_and_play(support::Deck deck, audio::DeckBuffer buffer) {
  auto d = deck_for(deck);
  {
    std::lock_guard install(d->install_mutex);
    d->load_ticket.fetch_add(1, std::memory_order_acq_rel);
    d->load_buffer(std::move(buffer));
    // Still under install_mutex, so no load task can put another track in between the install and
    // the start.
    d->play();
  }
  (void)supersede_load(deck);
  emit_state(deck);
}

void DeckMixer::seek_deck(support::Deck deck, double position_secs) {
  // Only the lower end is bounded here: -3 becomes 0, and a position past the end goes to the deck
  // as given.
  double seconds = position_secs > 0 ? position_secs : 0.0;  // NaN counts as 0
  deck_for(deck)->seek(seconds);
  emit_state(deck);
}

}  // namespace app_lib::app
