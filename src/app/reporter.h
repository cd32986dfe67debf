// The reporter thread ("velko-reporter"): about 30 times a second it publishes deck
// state and meters and picks the on-air deck. It never runs audio work itself.
//
//   Reporter reporter;
//   if (auto started = reporter.start(events.slot(), mixer.shares()); !started)   // once, by the start-up wiring
//     ... started.error() ...                         // "Failed to spawn reporter thread: …"
//   reporter.stop();                                  // at shutdown: ends within a tick, joined
//
// Thread contract: start() and stop() from any non-real-time thread other than the
// reporter itself; start() while it runs does nothing. A failed start is the start-up's
// failure (the page would never hear of the decks): its caller ends the start the way
// every failed start ends, never this class. The thread holds only
// the shared parts it is given; it takes the graph's and the meter record's mutexes
// briefly, and the application handle's while an event is emitted; payloads are built
// only while a handle is attached. The destructor stops it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "app/deck_mixer.h"
#include "app/events.h"

namespace app_lib::app {

class Reporter {
 public:
  Reporter() = default;
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Runs after the deck states and meters of every tick, with the tick's number (1, 2, ...):
  // the engine's playlist, now-playing and schedule steps.
  using TickHook = std::function<void(std::uint64_t tick)>;
  [[nodiscard]] std::expected<void, std::string> start(const std::shared_ptr<AppHandleSlot>& app_handle,
                                                       MixerShares shares, TickHook on_tick = {});
  void stop();

 private:
  std::mutex mutex_;  // start and stop one at a time
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace app_lib::app
