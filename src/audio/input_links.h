// The live-input parts every renderer of the programme holds: the eight input slots
// and the pre-fade-listen copies.
//
//   InputLinks links = InputLinks::fresh();     // a renderer outside the engine
//
// Thread contract: fixed at construction; the parts have their own (input_slot.h, pfl.h).
#pragma once

#include <memory>

#include "audio/input_slot.h"
#include "audio/pfl.h"

namespace app_lib::audio {

struct InputLinks {
  InputSlots slots;
  std::shared_ptr<PflControl> pfl;

  static InputLinks fresh() { return {make_input_slots(), std::make_shared<PflControl>()}; }
};

}  // namespace app_lib::audio
