// Session state of the engine and the close-request flush, forwarded.
#include "app/engine.h"

namespace app_lib::app {

settings::SessionState AudioEngine::capture_session_state() {
  return mixer_.capture_session_state();
}

std::optional<settings::SessionState> AudioEngine::session_levels() {
  return mixer_.session_levels();
}

void AudioEngine::flush_all() {
  flush_.run();
}

}  // namespace app_lib::app
