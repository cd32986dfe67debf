/*
 * Picks a deck from the two playing flags, using the crossfader only when both are playing.
 */
#include "app/on_air.h"

namespace app_lib::app {

OnAirDeck choose_on_air(bool a_playing, bool b_playing, float crossfader) {
  if (a_playing && b_playing) return crossfader <= 0.5f ? OnAirDeck::A : OnAirDeck::B;
  if (a_playing) return OnAirDeck::A;
  if (b_playing) return OnAirDeck::B;
  return OnAirDeck::None;
}

}  // namespace app_lib::app
