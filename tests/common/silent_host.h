// An audio host with one output device whose stream never calls back, so that a
// real engine runs in tests without a sound server.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_host.h"

namespace velko_test {

// An output device whose stream never calls back: the engine runs without a sound server.
class SilentHost final : public app_lib::audio::AudioHost {
 public:
  std::expected<app_lib::audio::DeviceList, std::string> devices() override {
    app_lib::audio::AudioDevice d;
    d.key = "silent";
    d.name = "Silent";
    d.can_output = true;
    d.default_output = app_lib::audio::StreamConfig{2, 48000, {}, app_lib::audio::SampleFormat::F32, {}};
    return app_lib::audio::DeviceList{{d}, "silent", std::nullopt};
  }
  std::expected<std::unique_ptr<app_lib::audio::AudioStream>, std::string> build_output_stream(
      const app_lib::audio::AudioDevice&, const app_lib::audio::StreamConfig&, app_lib::audio::RenderFn,
      app_lib::audio::StreamErrorFn) override {
    return std::make_unique<Stream>();
  }
  std::expected<std::unique_ptr<app_lib::audio::AudioStream>, std::string> build_input_stream(
      const app_lib::audio::AudioDevice&, const app_lib::audio::StreamConfig&, app_lib::audio::CaptureFn,
      app_lib::audio::StreamErrorFn) override {
    return std::unexpected(std::string("no inputs"));
  }

 private:
  struct Stream final : app_lib::audio::AudioStream {
    std::expected<void, std::string> play() override { return {}; }
  };
};

}  // namespace velko_test
