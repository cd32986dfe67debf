// An audio host with one output device whose stream never calls back, so that a
// real engine runs in tests without a sound server.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_host.h"

namespace settingstest {

using namespace app_lib;

// An output device whose stream never calls back: the engine runs without a sound server.
class SilentHost final : public audio::AudioHost {
 public:
  std::expected<audio::DeviceList, std::string> devices() override {
    audio::AudioDevice d;
    d.key = "silent";
    d.name = "Silent";
    d.can_output = true;
    d.default_output = audio::StreamConfig{2, 48000, {}, audio::SampleFormat::F32};
    return audio::DeviceList{{d}, "silent", std::nullopt};
  }
  std::expected<std::unique_ptr<audio::AudioStream>, std::string> build_output_stream(
      const audio::AudioDevice&, const audio::StreamConfig&, audio::RenderFn, audio::StreamErrorFn) override {
    return std::make_unique<Stream>();
  }
  std::expected<std::unique_ptr<audio::AudioStream>, std::string> build_input_stream(
      const audio::AudioDevice&, const audio::StreamConfig&, audio::CaptureFn, audio::StreamErrorFn) override {
    return std::unexpected(std::string("no inputs"));
  }

 private:
  struct Stream final : audio::AudioStream {
    std::expected<void, std::string> play() override { return {}; }
  };
};

}  // namespace settingstest
