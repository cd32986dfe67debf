// The application settings as the commands read and store them, forwarded.
#include "app/engine.h"

namespace app_lib::app {

settings::AppSettings AudioEngine::app_settings() {
  return settings_.current();
}

std::expected<void, std::string> AudioEngine::save_app_settings(const settings::AppSettings& s) {
  return settings_.save(s);
}

}  // namespace app_lib::app
