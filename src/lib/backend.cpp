#include "lib/backend.h"

#include "audio/engine.h"

namespace app_lib::lib {

std::expected<std::shared_ptr<audio::AudioEngine>, std::string> create_engine() {
  auto engine = audio::AudioEngine::create();
  if (!engine) return std::unexpected(engine.error().debug());
  return *engine;
}

void wire_engine(audio::AudioEngine* engine, std::shared_ptr<support::AppHandle> app) {
  if (!engine) return;
  // Only the event road so far; databases, restore and the reporter come with the start-up wiring.
  auto data_dir = app ? app->app_data_dir() : std::nullopt;
  engine->attach_app_handle(std::move(app));
  if (data_dir) engine->open_library((*data_dir / "library.db").string());
}

void flush_engine(audio::AudioEngine* engine) { (void)engine; }

}  // namespace app_lib::lib
