#include "app/reporter_rules.h"

#include <cmath>

namespace app_lib::app {

OnAirDeck choose_on_air(bool a_playing, bool b_playing, float crossfader) {
  if (a_playing && b_playing) return crossfader <= 0.5f ? OnAirDeck::A : OnAirDeck::B;
  if (a_playing) return OnAirDeck::A;
  if (b_playing) return OnAirDeck::B;
  return OnAirDeck::None;
}

float meter_level(std::span<const float> peaks) {
  float level = 0.0f;
  for (float p : peaks)
    if (!std::isnan(p) && p > level) level = p;
  return level;
}

}  // namespace app_lib::app
