// The two interfaces of the processing chains: an effect (`DSPProcessor`) that works
// an interleaved float block in place, and the stateless factory (`DSPFactory`) that
// makes it with its default parameters.
//
//   auto limiter = registry.create("limiter");        // a factory's create(), or null
//   limiter->init(48000, 2);                           // coefficients and per-channel state
//   if (auto set = limiter->set_param("ceiling", -3.0f); !set) show(set.error());
//   limiter->process(block);                           // the real-time thread only
//
// Thread contract: an effect belongs to one chain: the command copy, which command
// threads edit and never process, or a prepared copy on air, which only the render
// callback touches once published (chain_store.h). process() runs on the real-time thread: it never allocates, locks,
// logs or blocks, and processes whole frames only (a trailing partial frame and a
// block shorter than one frame are left untouched). Everything else (init,
// set_param, params, reset, clone) runs on command or start-up threads and may
// allocate; carry_state runs on the real-time thread and only copies.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::audio::dsp {

// (name, value) in the effect's own fixed order.
using ParamList = std::vector<std::pair<std::string, float>>;

class DSPProcessor {
 public:
  virtual ~DSPProcessor() = default;

  // The effect id it is stored under ("highpass", "equalizer", ...).
  virtual std::string_view name() const = 0;
  // Prepares it for this rate and channel count; whether running state survives is the effect's own rule.
  virtual void init(std::uint32_t sample_rate, std::uint8_t channels) = 0;
  virtual void process(std::span<float> block) noexcept = 0;
  // Clears filter memories, envelopes and gate states; keeps the parameters.
  virtual void reset() = 0;
  // The refusal text names the fault; on refusal nothing changes.
  virtual std::expected<void, std::string> set_param(std::string_view name, float value) = 0;
  virtual std::optional<float> get_param(std::string_view name) const = 0;
  virtual ParamList params() const = 0;

  // A copy with the same parameters, coefficients and running state (command threads).
  virtual std::unique_ptr<DSPProcessor> clone() const = 0;
  // Takes over the running state (filter memories, envelopes, gate states) of the effect
  // this one replaces on air, so an edit published as a new chain goes on without a
  // click. Only between effects of the same id prepared for the same rate and channel
  // count; anything else leaves this one as it is. Real-time safe: plain copies into
  // storage sized by init().
  virtual void carry_state(const DSPProcessor& previous) noexcept = 0;
};

class DSPFactory {
 public:
  virtual ~DSPFactory() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view display_name() const = 0;
  // A new effect with its default parameters, ready for 48000 Hz and two channels
  // but not initialised.
  virtual std::unique_ptr<DSPProcessor> create() const = 0;
  ParamList default_params() const { return create()->params(); }
};

}  // namespace app_lib::audio::dsp
