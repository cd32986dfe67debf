// The destinations of the programme mix: `Output`, what every one has (its name and
// its run), and the two ways one is fed, `PcmSink` (each float block of the mix) and
// `EncodedSink` (the shared encoder's packets); their health record `OutputHealth` with
// the state `OutputState`; and `redact_secrets`, which keeps an output's passwords out
// of every error text and log record.
//
//   class MyRecorder : public PcmSink { ... };      // fed on the pipeline caller's thread
//   class MyServer : public EncodedSink { ... };    // fed by a worker of its own
//   auto text = redact_secrets(err, {"hunter2"});   // "... [REDACTED] ..."
//
// Thread contract: an output object is driven by one thread at a time (the pipeline's
// caller for PCM sinks, its own worker for encoded ones) and needs no lock; the
// announcer it hands out shares nothing with it.
// An `OutputHealth` is shared behind its own mutex (see SharedHealth).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/encoder.h"
#include "broadcast/kinds.h"
#include "support/json_value.h"

namespace app_lib::broadcast {

using Status = std::expected<void, std::string>;

// Announces a now-playing text on a connection of its own; `stop` ends a wait for the
// server at once.
using TitleAnnouncer = std::function<Status(std::string_view title, std::string_view artist, std::stop_token stop)>;

class Output {
 public:
  virtual ~Output() = default;
  virtual const std::string& id() const = 0;
  virtual Status start() = 0;
  virtual void stop() = 0;
};

// Given each float block of the mix inline, on the pipeline caller's thread.
class PcmSink : public Output {
 public:
  virtual Status send_pcm(const AudioFrame& frame) = 0;
};

// Given the shared encoder's packets by a worker of its own (encoded_worker.h), which
// also starts it again after a failed send and hands it the now-playing titles.
class EncodedSink : public Output {
 public:
  // The same start, given up at once when `stop` is requested while it waits for a
  // peer (the output's worker asks so when its broadcast stops). Outputs whose start
  // never waits long keep this default.
  virtual Status start_until(std::stop_token stop) {
    (void)stop;
    return start();
  }
  virtual Status send_encoded(std::span<const std::uint8_t> bytes) = 0;
  virtual Status update_metadata(std::string_view /*title*/, std::string_view /*artist*/) { return {}; }
  // For an output whose announcement waits for a server: a callable holding its own
  // copy of the settings, which the output's title thread runs while the stream goes
  // on. Empty when update_metadata returns at once; the worker then calls that itself.
  virtual TitleAnnouncer title_announcer() const { return {}; }
};

enum class OutputState { Starting, OnAir, Degraded, Reconnecting, Failed, Stopped };

std::string_view state_text(OutputState state);
// Starting, on air, degraded and reconnecting count as active.
inline bool is_active(OutputState state) {
  return state < OutputState::Failed;
}

struct OutputHealth {
  std::string id;
  std::string label;
  OutputType output_type;
  OutputState state = OutputState::Stopped;
  std::optional<std::string> last_error;
  std::uint32_t retry_count = 0;
  std::uint32_t reconnect_count = 0;
  std::uint64_t dropped_frames = 0;
  std::uint64_t bytes_sent = 0;

  static OutputHealth make(std::string id, std::string label, OutputType output_type);
  support::Json to_json() const;
};

// One health record shared by the pipeline and the output's driver.
struct SharedHealth {
  mutable std::mutex mutex;
  OutputHealth health;
  // Set by an encoded output's worker while its output takes packets (the state may say
  // "degraded" either way: the pipeline marks a full queue so).
  bool connected = false;

  OutputHealth snapshot() const {
    std::lock_guard lock(mutex);
    return health;
  }
  OutputState state() const {
    std::lock_guard lock(mutex);
    return health.state;
  }
  bool is_connected() const {
    std::lock_guard lock(mutex);
    return connected;
  }
  void set_state(OutputState s) {
    std::lock_guard lock(mutex);
    health.state = s;
  }
};

std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace app_lib::broadcast
