// The seam between the engine and the machine's sound system.
//
//   auto host = default_host();                      // PulseAudio client library
//   auto list = host->devices();                     // asks the server anew each time
//   auto stream = host->build_output_stream(dev, {2, 48000}, render, on_error);
//   if (stream) (*stream)->play();                   // the render function now runs
//
// Tests substitute their own AudioHost (see tests/audio/fake_host.h), so that the
// engine's stream handling runs without a sound server.
//
// Thread contract: every AudioHost method may be called from any non-real-time
// thread. A stream's render/capture function runs on the host's real-time thread
// only after play() succeeded, with blocks of at most kMaxHostBlockFrames frames; its
// error function runs on a normal (not real-time) thread of the host, at most once
// per stream, so it may log. Dropping a stream stops it and waits until neither
// function runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::audio {

enum class SampleFormat { F32, F64, I16, I24, I32, U8, Other };

// 0..0 means the host gives no figure.
struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// One configuration a device accepts: a channel count over a rate range.
struct ConfigRange {
  std::uint16_t channels = 2;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  BufferSizeRange buffer_size;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is opened with; the buffer size is always the host's default.
struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  BufferSizeRange buffer_size;
  SampleFormat format = SampleFormat::F32;
  // An output stream adds each of its holes here (the sound server ran out of this
  // stream's audio and played silence: underflow_holes.h); none: not counted.
  std::shared_ptr<std::atomic<std::uint64_t>> underflows;
};

// A snapshot of one device as the host listed it.
struct AudioDevice {
  std::string key;                  // the host's own address (unique within one listing)
  std::optional<std::string> name;  // the name shown and matched; absent when unreadable
  bool can_output = false;
  bool can_input = false;
  std::expected<std::vector<ConfigRange>, std::string> output_ranges = std::vector<ConfigRange>{};
  std::expected<std::vector<ConfigRange>, std::string> input_ranges = std::vector<ConfigRange>{};
  std::optional<StreamConfig> default_output;
  std::optional<StreamConfig> default_input;
};

struct DeviceList {
  std::vector<AudioDevice> devices;  // enumeration order
  std::optional<std::string> default_output_key;
  std::optional<std::string> default_input_key;
};

// The longest block (in frames) a host hands a render function at once.
inline constexpr std::size_t kMaxHostBlockFrames = 2048;

// Interleaved 32-bit float samples; `samples` is a whole number of frames.
using RenderFn = std::function<void(float* data, std::size_t samples)>;
using CaptureFn = std::function<void(const float* data, std::size_t samples)>;
using StreamErrorFn = std::function<void(const std::string& error)>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual std::expected<void, std::string> play() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::expected<DeviceList, std::string> devices() = 0;
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const AudioDevice& device,
                                                                                       const StreamConfig& config,
                                                                                       RenderFn render,
                                                                                       StreamErrorFn on_error) = 0;
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                                      const StreamConfig& config,
                                                                                      CaptureFn capture,
                                                                                      StreamErrorFn on_error) = 0;
};

// The platform's host: the PulseAudio client library (PulseAudio or PipeWire's server).
std::shared_ptr<AudioHost> default_host();

}  // namespace app_lib::audio
