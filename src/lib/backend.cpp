#include "lib/backend.h"

namespace app_lib::lib {

// The engine arrives with the audio core; until then the bridge runs without one
// and every command that needs it is still unregistered ("not found").
std::expected<std::shared_ptr<audio::AudioEngine>, std::string> create_engine() {
  return std::shared_ptr<audio::AudioEngine>{};
}

void wire_engine(audio::AudioEngine* engine, std::shared_ptr<support::AppHandle> app) {
  (void)engine;
  (void)app;
}

void flush_engine(audio::AudioEngine* engine) { (void)engine; }

}  // namespace app_lib::lib
