// Building and releasing the composition root.
#include "app/engine.h"

#include "app/engine_parts.h"

namespace app_lib::app {

AudioEngine::Parts::Parts(std::shared_ptr<audio::AudioHost> host)
    : inputs(host, events.slot(), storage, [this] { return mixer.sample_rate(); }),
      mixer(std::move(host), taps, chains.chains(), inputs.links(), events.slot(), storage, worker),
      queue(events, storage),
      broadcast(taps, events, storage, mixer),
      library(events, worker) {}

Seams AudioEngine::Parts::seams() {
  Seams s;
  s.mixer = &mixer;
  s.deck_feed = &deck_feed;
  s.queue = &queue;
  s.playlists = &playlists;
  s.smart_playlists = &smart_playlists;
  s.library = &library;
  s.broadcast = &broadcast;
  s.now_playing = &now_playing;
  s.recordings = &recordings;
  s.playout_log = &recorder.playout_log();
  s.inputs = &inputs;
  s.cue = &cue;
  s.chains = &chains;
  s.soundboard = &soundboard;
  s.automation = &automation;
  s.scripts = &scripts;
  s.station = &station;
  s.settings = &settings;
  s.midi = &automation.midi();
  return s;
}

AudioEngine::AudioEngine(std::shared_ptr<audio::AudioHost> host)
    : parts_(std::make_unique<Parts>(std::move(host))), seams_(parts_->seams()) {}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create() {
  return create(audio::default_host());
}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create(std::shared_ptr<audio::AudioHost> host) {
  std::shared_ptr<AudioEngine> engine(new AudioEngine(std::move(host)));
  if (auto opened = engine->parts_->mixer.open_default_output(); !opened) return std::unexpected(opened.error());
  return engine;
}

AudioEngine::~AudioEngine() {
  // Every thread of the engine ends before its parts go: a load or scan in progress
  // stops at its next check, queued work is dropped. Then the output stream, so no
  // callback runs while the rest is released.
  parts_->reporter.stop();
  parts_->worker.stop();
  parts_->inputs.stop_all();
  parts_->mixer.close_output();
}

void AudioEngine::flush_all() {
  parts_->flush.run();
}

AudioEngine::TestParts AudioEngine::test_parts() {
  return {parts_->storage, parts_->worker, [this](std::uint64_t tick) { parts_->on_reporter_tick(tick); }};
}

}  // namespace app_lib::app
