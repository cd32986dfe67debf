// Deck loading and transport of the engine, with their "deck-state-changed" events.
#include "audio/engine.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::audio {
namespace {

// Loads tracks on a detached worker thread and runs the other transport calls directly on the
// caller's thread, reporting the outcome as deck events. A load and an unload of the same deck
// compete through load_ticket, which says whose request is newest, and install_mutex, which guards
// the moment the deck's content changes. Transport calls act on the deck first and emit
// afterwards, so the event describes the result.
constexpr std::string_view kTarget = "audio::engine";
constexpr std::string_view kEvent = "deck-state-changed";

std::string_view name_of(bool deck_b) { return deck_b ? "B" : "A"; }

}  // namespace

// Without an app handle this does nothing. A given state overrides the one the deck reports, which
// is how "loading" and "error" are announced; with no state, the deck's own is sent.
void emit_deck_event(AppHandleSlot& slot, const DeckControl& deck, std::string_view name,
                     std::optional<std::string_view> state) {
  std::lock_guard lock(slot.mutex);
  if (!slot.value) return;
  DeckStateEvent event = deck.state_event(name);
  if (state) event.state = std::string(*state);
  slot.value->emit(kEvent, event.to_json());
}

// Returns before the track is decoded, so callers learn the result from events: "loading" first,
// then the outcome. A load overtaken by a newer request ends with no further event.
void AudioEngine::load_track(bool deck_b_flag, std::string path, bool auto_play, std::optional<double> start_secs) {
  std::shared_ptr<DeckControl> deck = deck_b_flag ? deck_b : deck_a;
  const std::string name(name_of(deck_b_flag));
  std::shared_ptr<AppHandleSlot> handle = app_handle;
  const std::uint32_t rate = sample_rate->load(std::memory_order_relaxed);
  // fetch_add answers the old count, so adding 1 gives this load's own ticket. From a count of 4,
  // two quick loads get 5 and 6; when the worker with 5 finishes, it reads 6 and drops its buffer.
  const std::uint64_t ticket = deck->load_ticket.fetch_add(1, std::memory_order_acq_rel) + 1;

  emit_deck_event(*handle, *deck, name, "loading");

  // Captures shared pointers and copies, not the engine itself, because the detached thread may
  // outlive the call and the engine.
  auto worker = [deck, handle, name, rate, ticket, auto_play, path, start_secs]() {
    // Decoding stays outside install_mutex, so a slow file does not hold up an unload or another
    // load.
    auto loaded = DeckBuffer::load(path, rate);
    // Makes the ticket check and the install one step. Without it an unload could slip in between
    // and then be undone by load_buffer.
    std::lock_guard install(deck->install_mutex);
    // A later load (or unload) of this deck was asked for: that one decides what the deck holds.
    if (deck->load_ticket.load(std::memory_order_acquire) != ticket) return;
    if (!loaded) {
      support::log_error(kTarget, "[engine] Load failed (Deck {}): {}", name, loaded.error());
      emit_deck_event(*handle, *deck, name, "error");
      return;
    }
    deck->load_buffer(std::move(*loaded));
    // A start position above 0 takes precedence over auto_play: the deck is placed but not
    // started. With start_secs at 0.0 and auto_play true, the deck plays.
    if (start_secs && *start_secs > 0) {
      // A restored session puts the deck back where it was once the track is in.
      deck->seek(*start_secs);
      emit_deck_event(*handle, *deck, name);
      return;
    }
    if (auto_play) {
      deck->play();
      emit_deck_event(*handle, *deck, name, "playing");
      support::log_info(kTarget, "[engine] Deck {} loaded & auto-playing: {}", name, path);
    } else {
      emit_deck_event(*handle, *deck, name, "paused");
      support::log_info(kTarget, "[engine] Deck {} loaded: {}", name, path);
    }
  };
  auto started = support::spawn_named("velko-deck-load", std::move(worker));
  // "loading" has already gone out, so the error event is needed to end that state for listeners.
  if (!started) {
    support::log_error(kTarget, "[engine] Load failed (Deck {}): {}", name, started.error());
    emit_deck_event(*handle, *deck, name, "error");
    return;
  }
  started->detach();
}

void AudioEngine::play_deck(std::string_view deck) {
  auto d = deck_for(deck);
  d->play();
  emit_deck_event(*app_handle, *d, name_of(is_deck_b(deck)));
}

void AudioEngine::pause_deck(std::string_view deck) {
  auto d = deck_for(deck);
  d->pause();
  emit_deck_event(*app_handle, *d, name_of(is_deck_b(deck)));
}

void AudioEngine::stop_deck(std::string_view deck) {
  auto d = deck_for(deck);
  d->stop();
  emit_deck_event(*app_handle, *d, name_of(is_deck_b(deck)));
}

void AudioEngine::unload_deck(std::string_view deck) {
  auto d = deck_for(deck);
  {
    // An unload is a newer request than any load still decoding for this deck.
    std::lock_guard install(d->install_mutex);
    // Raised under the install lock, so a finishing load either installed earlier and is cleared
    // here, or finds a newer ticket and gives up.
    d->load_ticket.fetch_add(1, std::memory_order_acq_rel);
    d->unload();
  }
  emit_deck_event(*app_handle, *d, name_of(is_deck_b(deck)));
}

void AudioEngine::seek_deck(std::string_view deck, double position_secs) {
  auto d = deck_for(deck);
  double seconds = position_secs > 0 ? position_secs : 0.0;  // NaN counts as 0
  d->seek(seconds);
  emit_deck_event(*app_handle, *d, name_of(is_deck_b(deck)));
}

}  // namespace app_lib::audio
