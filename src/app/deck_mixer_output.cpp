// Devices and the program output stream of the decks and mixer.
#include <fmt/format.h>

#include "app/deck_mixer.h"
#include "audio/underflow_counts.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

std::vector<audio::AudioDeviceInfo> DeckMixer::list_audio_devices() {
  auto list = host_->devices();
  if (!list) return {};
  auto all = audio::output_infos(*list);
  auto inputs = audio::input_infos(*list);
  all.insert(all.end(), std::make_move_iterator(inputs.begin()), std::make_move_iterator(inputs.end()));
  return all;
}

std::vector<audio::AudioDeviceInfo> DeckMixer::list_input_devices() {
  return audio::list_input_devices(*host_);
}

std::expected<void, EngineError> DeckMixer::open_default_output() {
  auto device = audio::default_output_device(*host_);
  if (!device) return std::unexpected(EngineError{EngineError::Kind::NoOutputDevice, {}});
  return open_output_device(*device);
}

std::expected<void, EngineError> DeckMixer::select_output_device(std::string_view name) {
  auto device = audio::find_output_device_by_name(*host_, name);
  if (!device) return std::unexpected(EngineError{EngineError::Kind::DeviceNotFound, std::string(name)});
  return open_output_device(*device);
}

std::expected<void, EngineError> DeckMixer::open_output_device(const audio::AudioDevice& device) {
  std::lock_guard change(device_change_);
  using audio::SampleFormat;
  using audio::StreamConfig;
  auto config = audio::best_output_config(device);
  if (!config) return std::unexpected(EngineError{EngineError::Kind::NoOutputDevice, {}});
  const std::uint16_t channels = config->channels;
  std::uint32_t rate = config->sample_rate;

  if (rate != 48000) {
    // The sound server converts rates; run at 48000 Hz whenever it takes a stream at that rate.
    auto probe = host_->build_output_stream(
        device, StreamConfig{channels, 48000, {}, SampleFormat::F32, {}}, [](float*, std::size_t) {},
        [](const std::string&) {});
    if (probe) {
      support::log_info(kLog, "[audio] Device reported {} Hz; the sound server accepted 48 000 Hz — using 48 000 Hz",
                        rate);
      rate = 48000;
    } else {
      support::log_info(kLog, "[audio] Device reported {} Hz; 48 000 Hz probe failed — keeping {} Hz", rate, rate);
    }
  }

  // Silent until it takes the seat below.
  const std::uint64_t seat = ++last_seat_;
  auto renderer = std::make_shared<audio::ProgramRenderer>(rate, channels, render_links(), seat);
  audio::Counter underruns = underrun_count_;
  auto stream = host_->build_output_stream(
      device, StreamConfig{channels, rate, {}, SampleFormat::F32, audio::OutputUnderflows::process().programme},
      [renderer](float* data, std::size_t samples) { renderer->render(data, samples); },
      [underruns](const std::string& error) {
        underruns->fetch_add(1, std::memory_order_relaxed);
        support::log_error(kLog, "[audio] Output stream error: {}", error);
      });
  if (!stream) return std::unexpected(EngineError{EngineError::Kind::StreamBuild, stream.error()});
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(EngineError{EngineError::Kind::StreamPlay, played.error()});

  // The new stream runs (silent): only now do the engine rate and the configuration
  // follow it, so a failed open leaves everything as the running stream has it.
  sample_rate_->store(rate, std::memory_order_relaxed);
  // A track decoded ahead goes on air only at the rate it was decoded for.
  deck_a_->engine_rate.store(rate, std::memory_order_relaxed);
  deck_b_->engine_rate.store(rate, std::memory_order_relaxed);
  support::log_info(kLog, "[audio] Output stream started — {} Hz, {} ch ({})", rate, channels,
                    device.name.value_or("unknown"));
  std::unique_ptr<audio::AudioStream> previous;
  {
    std::lock_guard lock(output_stream_.mutex);
    previous = std::exchange(output_stream_.value, std::move(*stream));
  }
  // The old stream stops (outside the lock) before the new one renders a block: its
  // unplayed audio goes with it, so the two never overlap in the device or on the tap.
  previous.reset();
  {
    std::lock_guard lock(output_config_.mutex);
    output_config_.value = OutputConfig{channels, rate};
  }
  // The chains' coefficients follow the new stream's rate; their effects keep what
  // their init keeps (filter memories), the dynamics start afresh.
  chains_.init_for_stream(rate, channels);
  on_air_->store(seat, std::memory_order_release);
  return {};
}

void DeckMixer::close_output() {
  std::lock_guard change(device_change_);
  std::unique_ptr<audio::AudioStream> stream;
  {
    std::lock_guard lock(output_stream_.mutex);
    stream = std::move(output_stream_.value);
  }
  stream.reset();
}

std::uint32_t DeckMixer::sample_rate() const {
  return sample_rate_->load(std::memory_order_relaxed);
}

std::optional<OutputConfig> DeckMixer::output_config() const {
  std::lock_guard lock(output_config_.mutex);
  return output_config_.value;
}

}  // namespace app_lib::app
