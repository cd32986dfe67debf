/*
 * Creates one separately owned control per input slot, and derives the slots' names and filter
 * coefficient.
 */
#include "audio/input_slot.h"

#include <algorithm>
#include <string>

namespace app_lib::audio {

float hpf_coefficient(float rate) {
  const float rc = 0.0019894368f;  // 1 / (2π × 80 Hz)
  // The floor of 1 keeps a zero rate from dividing by zero.
  const float dt = 1.0f / std::max(rate, 1.0f);
  return rc / (rc + dt);
}

InputSlots make_input_slots() {
  InputSlots slots;
  for (auto& s : slots) s = std::make_shared<MicSlotControl>();
  return slots;
}

std::string slot_name(std::size_t index) {
  return "mic" + std::to_string(index + 1);
}

}  // namespace app_lib::audio
