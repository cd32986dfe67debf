// Devices and the program output stream of the engine.
#include <fmt/format.h>

#include "audio/engine.h"
#include "support/log.h"

namespace app_lib::audio {
namespace {
constexpr std::string_view kTarget = "audio::engine";
}

std::vector<AudioDeviceInfo> AudioEngine::list_audio_devices() {
  auto list = host->devices();
  if (!list) return {};
  auto all = output_infos(*list);
  auto inputs = input_infos(*list);
  all.insert(all.end(), std::make_move_iterator(inputs.begin()), std::make_move_iterator(inputs.end()));
  return all;
}

std::vector<AudioDeviceInfo> AudioEngine::list_input_devices() { return audio::list_input_devices(*host); }

std::expected<void, EngineError> AudioEngine::select_output_device(std::string_view name) {
  auto device = find_output_device_by_name(*host, name);
  if (!device) return std::unexpected(EngineError{EngineError::Kind::DeviceNotFound, std::string(name)});
  return open_output_device(*device);
}

std::expected<void, EngineError> AudioEngine::open_output_device(const AudioDevice& device) {
  auto config = best_output_config(device);
  if (!config) return std::unexpected(EngineError{EngineError::Kind::NoOutputDevice, {}});
  const std::uint16_t channels = config->channels;
  std::uint32_t rate = config->sample_rate;

  if (rate != 48000) {
    // The sound server converts rates; run at 48000 Hz whenever it takes a stream at that rate.
    auto probe = host->build_output_stream(device, StreamConfig{channels, 48000, {}, SampleFormat::F32},
                                           [](float*, std::size_t) {}, [](const std::string&) {});
    if (probe) {
      support::log_info(kTarget, "[audio] Device reported {} Hz; the sound server accepted 48 000 Hz — using 48 000 Hz",
                        rate);
      rate = 48000;
    } else {
      support::log_info(kTarget, "[audio] Device reported {} Hz; 48 000 Hz probe failed — keeping {} Hz", rate, rate);
    }
  }

  auto renderer = std::make_shared<ProgramRenderer>(rate, channels, render_links());
  Counter underruns = underrun_count;
  auto stream = host->build_output_stream(
      device, StreamConfig{channels, rate, {}, SampleFormat::F32},
      [renderer](float* data, std::size_t samples) { renderer->render(data, samples); },
      [underruns](const std::string& error) {
        underruns->fetch_add(1, std::memory_order_relaxed);
        support::log_error(kTarget, "[audio] Output stream error: {}", error);
      });
  if (!stream) return std::unexpected(EngineError{EngineError::Kind::StreamBuild, stream.error()});
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(EngineError{EngineError::Kind::StreamPlay, played.error()});

  // The new stream runs: only now do the engine rate and the configuration follow it,
  // so a failed open leaves everything as the running stream has it.
  sample_rate->store(rate, std::memory_order_relaxed);
  support::log_info(kTarget, "[audio] Output stream started — {} Hz, {} ch ({})", rate, channels,
                    device.name.value_or("unknown"));
  std::unique_ptr<AudioStream> previous;
  {
    std::lock_guard lock(output_stream.mutex);
    previous = std::exchange(output_stream.value, std::move(*stream));
  }
  previous.reset();  // stops the old stream outside the lock
  {
    std::lock_guard lock(output_config.mutex);
    output_config.value = OutputConfig{channels, rate};
  }
  return {};
}

}  // namespace app_lib::audio
