// Which deck is on air: the one the now-playing announcement and the broadcast's
// stream title name.
//
//   switch (choose_on_air(a_playing, b_playing, crossfader)) { case OnAirDeck::A: ... }
//
// Thread contract: a pure function, any thread.
#pragma once

namespace app_lib::app {

enum class OnAirDeck { None, A, B };

// Only one deck playing: that deck. Both: A while the crossfader is at or
// below 0.5, else B (a NaN crossfader gives B).
OnAirDeck choose_on_air(bool a_playing, bool b_playing, float crossfader);

}  // namespace app_lib::app
