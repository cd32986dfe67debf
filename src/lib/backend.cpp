/*
 * Passes start-up and the closing flush on to the engine, turning a creation error into plain
 * text; a null engine counts as success or nothing to do.
 */
#include "lib/backend.h"

#include "app/engine.h"

namespace app_lib::lib {

std::expected<std::shared_ptr<app::AudioEngine>, std::string> create_engine() {
  auto engine = app::AudioEngine::create();
  if (!engine) return std::unexpected(engine.error().debug());
  return *engine;
}

std::expected<void, std::string> wire_engine(app::AudioEngine* engine, const std::shared_ptr<support::AppHandle>& app) {
  if (!engine) return {};
  return engine->set_app_handle(app);
}

void flush_engine(app::AudioEngine* engine) {
  if (engine) engine->flush_all();
}

}  // namespace app_lib::lib
