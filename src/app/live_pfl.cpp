// Pre-fade listen on its own output device, and the talkback input.
#include <fmt/format.h>

#include "app/live_inputs.h"
#include "audio/capture_writer.h"
#include "audio/device.h"
#include "audio/input_config.h"
#include "audio/underflow_counts.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

// Finds, builds and starts the new stream as a local first; pfl_stream_ is touched only in the
// last step, so each early return leaves the current stream in place.
std::expected<void, std::string> LiveInputs::select_pfl_device(std::string_view name) {
  auto device = audio::find_output_device_by_name(*host_, name);
  if (!device) return std::unexpected(fmt::format("PFL device not found: {}", name));
  auto config = audio::best_output_config(*device);
  if (!config) return std::unexpected(std::string("No output device found for PFL"));
  // The copies come at the engine rate: the stream asks for it, and a device that does
  // not take it plays them resampled to its own rate, so the cue never plays at another
  // speed and pitch.
  const std::uint32_t engine_rate = engine_rate_();
  const std::uint32_t rate = audio::output_rate_for(*device, config->channels, engine_rate, config->sample_rate);
  support::log_info(kLog, "[pfl] Opening PFL stream on '{}' @ {} Hz, {} ch{}", device->name.value_or("unknown"), rate,
                    config->channels, rate == engine_rate ? "" : " (resampled from the engine rate)");
  // The callback is told both rates: with an engine at 48000 Hz and a device opened at 44100 Hz it
  // takes 48000 in and gives 44100 out. The channel count must be the same in the config and the
  // callback.
  auto stream = host_->build_output_stream(
      *device,
      audio::StreamConfig{config->channels, rate, {}, audio::SampleFormat::F32, audio::OutputUnderflows::process().pfl},
      audio::pfl_callback(links_.pfl, config->channels, engine_rate, rate),
      [](const std::string& error) { support::log_error(kLog, "[pfl] PFL stream error: {}", error); });
  if (!stream) return std::unexpected(fmt::format("Failed to build PFL output stream: {}", stream.error()));
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(fmt::format("Failed to start PFL output stream: {}", played.error()));
  // Set only once the new stream has started, so a failed selection does not turn listening on.
  links_.pfl->listening.store(true, std::memory_order_release);
  std::unique_ptr<audio::AudioStream> previous;
  {
    // Only the pointer swap happens under the lock; the old stream leaves in `previous` and is
    // destroyed after the lock is released, so stopping a device blocks no other user of the
    // mutex.
    std::lock_guard lock(pfl_stream_.mutex);
    previous = std::exchange(pfl_stream_.value, std::move(*stream));
  }
  previous.reset();
  return {};
}

void LiveInputs::set_pfl_volume(float value) {
  links_.pfl->volume.store(clamp_level(value), std::memory_order_relaxed);
}

void LiveInputs::set_pfl_split_cue(bool enabled) {
  links_.pfl->split_cue.store(enabled, std::memory_order_relaxed);
}

// Each deck has its own flag, so both can be cued at once; a deck other than A goes to cue_b.
void LiveInputs::set_pfl(support::Deck deck, bool enabled) {
  (deck == support::Deck::A ? links_.pfl->cue_a : links_.pfl->cue_b).store(enabled, std::memory_order_relaxed);
}

// Works in the same order as select_pfl_device: the ring's consumer and the stream stay local
// until play() succeeds, so a failure disturbs neither the ring being read nor the input that
// runs.
std::expected<void, std::string> LiveInputs::open_talkback(std::string_view name) {
  auto device = audio::find_input_device_by_name(*host_, name);
  if (!device) return std::unexpected(fmt::format("Device not found: {}", name));
  const std::string display = device->name.value_or("unknown");
  if (!device->default_input) return std::unexpected(std::string("No default input device"));
  // A device that reports 0 channels is opened with 1.
  const std::uint16_t channels = std::max<std::uint16_t>(device->default_input->channels, 1);
  const std::uint32_t engine_rate = engine_rate_();
  // The device's own layout, at the engine rate when it takes it (else resampled to it).
  std::uint32_t rate = device->default_input->sample_rate;
  // Both bounds count, and the channel count must match. With a default of 2 channels at 44100 Hz
  // and an engine at 48000 Hz, a 2-channel range of 8000 to 96000 gives 48000; a 1-channel range
  // is passed over and 44100 stays.
  if (device->input_ranges)
    for (const auto& r : *device->input_ranges)
      if (r.channels == channels && r.min_rate <= engine_rate && engine_rate <= r.max_rate) rate = engine_rate;

  auto [producer, consumer] = support::make_sample_ring(audio::TalkbackControl::kRingSamples);
  // The writer gets the same gain and active objects that the setters below store into, so a
  // change reaches a running input without reopening it.
  auto writer = std::make_shared<audio::CaptureWriter>(std::move(producer), talkback_->gain, talkback_->active, true,
                                                       channels, rate, engine_rate);
  auto stream = host_->build_input_stream(
      *device, audio::StreamConfig{channels, rate, {}, audio::SampleFormat::F32, {}},
      audio::CaptureWriter::callback(writer),
      [](const std::string& error) { support::log_error(kLog, "[talkback] Input stream error: {}", error); });
  if (!stream) return std::unexpected(fmt::format("Failed to build input stream: {}", stream.error()));
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(fmt::format("Failed to start input stream: {}", played.error()));
  {
    // Readers move to the new ring before the old input is dropped; until then the old input
    // writes to a ring that is no longer read.
    std::lock_guard lock(talkback_->consumer.mutex);
    talkback_->consumer.value = std::move(consumer);
  }
  support::log_info(kLog, "[talkback] Opened: {} @ {} Hz", display, rate);
  auto active = std::make_unique<TalkbackActive>(TalkbackActive{display, std::move(*stream)});
  std::unique_ptr<TalkbackActive> previous;
  {
    std::lock_guard lock(talkback_input_.mutex);
    previous = std::exchange(talkback_input_.value, std::move(active));
  }
  previous.reset();
  return {};
}

// `gone` outlives the inner scope, so the stream ends after the unlock. The moved-from pointer is
// null, which makes a second close harmless.
void LiveInputs::close_talkback() {
  std::unique_ptr<TalkbackActive> gone;
  {
    std::lock_guard lock(talkback_input_.mutex);
    gone = std::move(talkback_input_.value);
  }
}

// Changes the flag only and opens nothing; it lives in talkback_, so the value carries over to the
// next input opened.
void LiveInputs::set_talkback_active(bool active) {
  talkback_->active->store(active, std::memory_order_relaxed);
}

void LiveInputs::set_talkback_gain(float value) {
  talkback_->gain->store(clamp_level(value), std::memory_order_relaxed);
}

}  // namespace app_lib::app
