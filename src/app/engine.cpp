// Building and releasing the engine facade.
#include "app/engine.h"

namespace app_lib::app {

AudioEngine::AudioEngine(std::shared_ptr<audio::AudioHost> host)
    : mixer_(std::move(host), taps_, events_.slot()),
      queue_(events_, storage_),
      broadcast_(taps_, events_, storage_, mixer_),
      library_(events_) {}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create() { return create(audio::default_host()); }

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create(std::shared_ptr<audio::AudioHost> host) {
  std::shared_ptr<AudioEngine> engine(new AudioEngine(std::move(host)));
  if (auto opened = engine->mixer_.open_default_output(); !opened) return std::unexpected(opened.error());
  return engine;
}

AudioEngine::~AudioEngine() {
  // The output stream goes first, so no callback runs while the rest is released.
  mixer_.close_output();
}

}  // namespace app_lib::app
