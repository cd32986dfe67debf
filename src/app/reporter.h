// The reporter thread ("velko-reporter"): about 30 times a second it publishes deck
// state and meters and picks the on-air deck. It never runs audio work itself.
//
//   spawn_reporter(events.slot(), mixer.shares());   // once, by the start-up wiring
//
// Thread contract: the thread holds only the shared parts it is given and runs for the
// life of the process (it is detached; a failed start ends the process with 101). It
// takes the graph's and the meter record's mutexes briefly, and the application
// handle's while an event is emitted; payloads are built only while a handle is attached.
#pragma once

#include <memory>

#include "app/deck_mixer.h"
#include "app/events.h"

namespace app_lib::app {

void spawn_reporter(std::shared_ptr<AppHandleSlot> app_handle, MixerShares shares);

}  // namespace app_lib::app
