/*
 * Turns engine errors and counters into text and JSON, and runs the engine from creation to
 * destruction. Creation takes a host, builds the engine, and succeeds only once a stream is open
 * on the host's default output device, so a caller never receives an engine without one. The
 * shared parts the audio callback works on are bundled here as links. Destruction closes the
 * stream ahead of everything else.
 */
#include "audio/engine.h"

#include <fmt/format.h>

namespace app_lib::audio {

std::string EngineError::text() const {
  switch (kind) {
    case Kind::NoOutputDevice: return "No output device available";
    case Kind::DeviceNotFound: return fmt::format("Device not found: {}", detail);
    case Kind::StreamBuild: return fmt::format("Failed to build output stream: {}", detail);
    case Kind::StreamPlay: return fmt::format("Failed to start output stream: {}", detail);
  }
  return {};
}

std::string EngineError::debug() const {
  switch (kind) {
    case Kind::NoOutputDevice: return "NoOutputDevice";
    // The debug format puts the detail in quotes and escapes it, so a device named USB "A" reads
    // as DeviceNotFound("USB \"A\"").
    case Kind::DeviceNotFound: return fmt::format("DeviceNotFound({:?})", detail);
    case Kind::StreamBuild: return fmt::format("StreamBuild({:?})", detail);
    case Kind::StreamPlay: return fmt::format("StreamPlay({:?})", detail);
  }
  return {};
}

support::Json AudioPerformanceMetrics::to_json() const {
  support::Json j = support::Json::object();
  j["underrunCount"] = underrun_count;
  j["overrunCount"] = overrun_count;
  j["droppedBroadcastFrames"] = dropped_broadcast_frames;
  j["maxCallbackTimeUs"] = max_callback_time_us;
  j["lastCallbackTimeUs"] = last_callback_time_us;
  j["activeSampleRate"] = active_sample_rate;
  return j;
}

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create() { return create(default_host()); }

std::expected<std::shared_ptr<AudioEngine>, EngineError> AudioEngine::create(std::shared_ptr<AudioHost> host) {
  // The constructor is private, so std::make_shared cannot reach it and the object is allocated
  // here directly.
  std::shared_ptr<AudioEngine> engine(new AudioEngine(std::move(host)));
  auto device = default_output_device(*engine->host);
  if (!device) return std::unexpected(EngineError{EngineError::Kind::NoOutputDevice, {}});
  if (auto opened = engine->open_output_device(*device); !opened) return std::unexpected(opened.error());
  return engine;
}

AudioEngine::~AudioEngine() {
  // The output stream goes first, so no callback runs while the rest is released.
  std::unique_ptr<AudioStream> stream;
  {
    std::lock_guard lock(output_stream.mutex);
    stream = std::move(output_stream.value);
  }
  // Members are destroyed in reverse order, which would leave the stream, declared first, until
  // last. It is therefore closed by hand, and outside the lock so that the mutex is not held
  // during the teardown.
  stream.reset();
}

void AudioEngine::attach_app_handle(std::shared_ptr<support::AppHandle> app) {
  std::lock_guard lock(app_handle->mutex);
  app_handle->value = std::move(app);
}

RenderLinks AudioEngine::render_links() const {
  // The values are matched by position, and the last five share the Counter type. Swapping two of
  // them would still compile but would mix up the metrics.
  return RenderLinks{graph,
                     deck_a,
                     deck_b,
                     meters,
                     monitor_muted,
                     broadcast_running,
                     broadcast_tap,
                     recorder_input,
                     tap_warning,
                     dropped_broadcast_frames,
                     last_callback_time_us,
                     overrun_count,
                     max_callback_time_us};
}

}  // namespace app_lib::audio
