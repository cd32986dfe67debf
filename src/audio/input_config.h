// How a live input is opened on a device: the configuration range chosen for the engine
// rate (mono before stereo before wider, float before the rest, ties in the device's
// order), or the nearest usual rate when no range takes the engine's.
//
//   auto chosen = choose_input_config(device, 48000);
//   if (!chosen) return "No default input device";
//   if (chosen->rate != 48000) ...;    // the capture resamples to the engine rate
//
// Thread contract: pure function, any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "audio/audio_host.h"

namespace app_lib::audio {

struct ChosenInput {
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  bool engine_rate_refused = false;  // no range took the engine rate
};

// Nothing when the device's ranges cannot be read, or it has none and no default input.
std::optional<ChosenInput> choose_input_config(const AudioDevice& device, std::uint32_t engine_rate);

// The engine rate when a range with `channels` takes it, else `fallback`.
std::uint32_t output_rate_for(const AudioDevice& device, std::uint16_t channels, std::uint32_t engine_rate,
                              std::uint32_t fallback);

}  // namespace app_lib::audio
