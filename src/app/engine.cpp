// Building and releasing the engine facade.
#include "app/engine.h"

namespace app_lib::app {

AudioEngine::AudioEngine(std::shared_ptr<audio::AudioHost> host)
    : inputs_(host, events_.slot(), storage_, [this] { return mixer_.sample_rate(); }),
      mixer_(std::move(host), taps_, chains_.chains(), inputs_.links(), events_.slot(), storage_, worker_),
      queue_(events_, storage_),
      broadcast_(taps_, events_, storage_, mixer_),
      library_(events_, worker_) {}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create() {
  return create(audio::default_host());
}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create(std::shared_ptr<audio::AudioHost> host) {
  std::shared_ptr<AudioEngine> engine(new AudioEngine(std::move(host)));
  if (auto opened = engine->mixer_.open_default_output(); !opened) return std::unexpected(opened.error());
  return engine;
}

AudioEngine::~AudioEngine() {
  // Every thread of the engine ends before its parts go: a load or scan in progress
  // stops at its next check, queued work is dropped. Then the output stream, so no
  // callback runs while the rest is released.
  reporter_.stop();
  worker_.stop();
  inputs_.stop_all();
  mixer_.close_output();
}

}  // namespace app_lib::app
