/*
 * Reduces the peaks to one level; an empty span gives 0.
 */
#include "app/reporter_rules.h"

#include <cmath>

namespace app_lib::app {

float meter_level(std::span<const float> peaks) {
  float level = 0.0f;
  for (float p : peaks)
    if (!std::isnan(p) && p > level) level = p;
  return level;
}

}  // namespace app_lib::app
