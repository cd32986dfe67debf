// Session state of the engine.
#include "audio/engine.h"

namespace app_lib::audio {

// Writing the session needs the database, which the start-up wiring attaches;
// until that lands the mixer commands have nothing to save to.
void AudioEngine::save_session_state_debounced() {}

}  // namespace app_lib::audio
