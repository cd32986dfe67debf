/*
 * Plays PCM blocks on a sound device by passing them from the sending thread to the device's
 * callback through a sample ring. A start picks the device, builds the ring and the stream, and
 * stores them only once playback runs. The error callback leaves its text in a shared Loss record,
 * which the next send turns into a lasting error. Sends before a start or after a stop succeed and
 * do nothing.
 */
#include "broadcast/outputs/local_device/output.h"

#include <algorithm>

#include <fmt/format.h>

#include "audio/underflow_counts.h"
#include "support/log.h"

namespace app_lib::broadcast::outputs::local_device {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

// The id is taken from device_name_, not from the moved-from parameter, so device_name_ has to
// stay declared before id_.
LocalDeviceOutput::LocalDeviceOutput(std::shared_ptr<audio::AudioHost> host, std::optional<std::string> device_name,
                                     std::uint32_t sample_rate, std::uint8_t channels)
    : host_(std::move(host)),
      device_name_(std::move(device_name)),
      sample_rate_(sample_rate),
      channels_(channels),
      id_(device_name_.value_or("default")) {}

broadcast::Status LocalDeviceOutput::start() {
  if (!host_) host_ = audio::default_host();
  auto list = host_->devices();
  if (!list) {
    if (!device_name_) return std::unexpected(std::string("no default output device available"));
    return std::unexpected(fmt::format("enumerate output devices: {}", list.error()));
  }
  // Points into list, which therefore has to outlive the call that builds the stream.
  const audio::AudioDevice* chosen = nullptr;
  const auto& default_key = list->default_output_key;
  for (const auto& d : list->devices) {
    if (!d.can_output || !d.name) continue;
    const bool match = device_name_ ? *d.name == *device_name_ : (default_key && d.key == *default_key);
    if (match) {
      chosen = &d;
      break;
    }
  }
  if (!chosen) {
    if (!device_name_) return std::unexpected(std::string("no default output device available"));
    return std::unexpected(fmt::format("output device not found: {}", *device_name_));
  }

  // One second of interleaved samples: 48000 Hz times 2 channels gives room for 96000.
  auto [producer, consumer] = support::make_sample_ring(std::size_t{sample_rate_} * channels_);
  auto reader = std::make_shared<support::SampleConsumer>(std::move(consumer));
  auto loss = std::make_shared<Loss>();
  audio::StreamConfig config;
  config.channels = channels_;
  config.sample_rate = sample_rate_;
  config.underflows = audio::OutputUnderflows::process().second_device;
  // Real-time thread: copies what the ring holds and plays silence for the rest.
  auto render = [reader](float* data, std::size_t samples) {
    const std::size_t got = reader->pop_slice(data, samples);
    std::fill(data + got, data + samples, 0.0f);
  };
  auto on_error = [loss](const std::string& error) {
    {
      std::lock_guard lock(loss->mutex);
      loss->error = error;
    }
    // Raised after the text is stored, so a sender that sees the flag finds the text.
    loss->lost = true;
    support::log_warn(kLog, "[local_device] stream error: {}", error);
  };
  auto stream = host_->build_output_stream(*chosen, config, render, on_error);
  if (!stream) return std::unexpected(fmt::format("could not open a stream on '{}': {}", id_, stream.error()));
  if (auto r = (*stream)->play(); !r) return std::unexpected(fmt::format("stream play: {}", r.error()));
  producer_ = std::move(producer);
  stream_ = std::move(*stream);
  loss_ = std::move(loss);
  // Without this a restarted output would go on answering with the old loss.
  lost_.reset();
  support::log_info(kLog, "[local_device] started on '{}'", id_);
  return {};
}

broadcast::Status LocalDeviceOutput::send_pcm(const broadcast::AudioFrame& frame) {
  if (!producer_) return {};
  // The text is built once, under the lock; later sends answer from lost_ without locking.
  if (!lost_ && loss_ && loss_->lost.load()) {
    std::lock_guard lock(loss_->mutex);
    lost_ = fmt::format("{}: the device stopped playing ({})", id_, loss_->error);
  }
  if (lost_) return std::unexpected(*lost_);
  producer_.push_slice(frame.samples.data(), frame.samples.size());
  return {};
}

void LocalDeviceOutput::stop() {
  // Makes a repeated stop, such as the destructor's, a silent no-op.
  if (!stream_ && !producer_) return;
  stream_.reset();
  producer_ = {};
  loss_.reset();
  support::log_info(kLog, "[local_device] stopped '{}'", id_);
}

}  // namespace app_lib::broadcast::outputs::local_device
