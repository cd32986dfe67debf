// The render callback's outlets beside the device, shared between the decks-and-mixer
// subsystem (which hands them to every renderer it builds) and the broadcast subsystem
// (which fills the tap while on air); the recorder will feed from the recorder input.
//
//   ProgramTaps taps;                                   // made once by the engine
//   DeckMixer mixer(host, taps, events);                // renderers read them
//   BroadcastControl broadcast(taps, ...);              // a start installs the tap
//
// Thread contract: every member is a shared part made at construction and never
// replaced; each is an atomic or guarded by its own mutex, which the render callback
// only try-locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/render.h"

namespace app_lib::app {

struct ProgramTaps {
  // The tap feeds only while this is true (release store by the broadcast start,
  // acquire load by the callback).
  std::shared_ptr<std::atomic<bool>> broadcast_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<audio::TapSlot> broadcast_tap = std::make_shared<audio::TapSlot>();
  // The master recorder's frame input, fed while its active flag is set.
  std::shared_ptr<audio::RecorderInput> recorder_input = std::make_shared<audio::RecorderInput>();
  // The latest tap-drop count worth a warning, logged by a non-real-time thread.
  audio::Counter tap_warning = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::Counter dropped_broadcast_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace app_lib::app
