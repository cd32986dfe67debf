// A deck buffer of a steady 441 Hz sine at `level` on both channels, 48 kHz, for the
// tests that play a known peak through the master chain into the sound server.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "audio/deck.h"

namespace velko_test {

inline app_lib::audio::DeckBuffer sine_deck(std::size_t frames, float level) {
  std::vector<float> s(2 * frames);
  for (std::size_t f = 0; f < frames; ++f)
    s[2 * f] = s[2 * f + 1] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 * f / 48000.0));
  return app_lib::audio::DeckBuffer::from_samples("/music/sine.wav", std::move(s), 48000);
}

}  // namespace velko_test
