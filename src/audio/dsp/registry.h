// The effect registry: the factories of the eight effects by id, in registration
// order ("highpass", "lowpass", "equalizer", "graphic_eq", "compressor", "limiter",
// "noise_gate", "stereo_enhancer").
//
//   const DSPRegistry registry = DSPRegistry::with_builtin_effects();
//   auto eq = registry.create("equalizer");           // null for an id it does not hold
//   registry.ids();                                   // the ids in registration order
//
// Ids match exactly and case-sensitively. Registering an id again replaces its
// factory in place.
// Thread contract: register_factory while the registry is built, on one thread; a
// registry that is no longer changed (the engine's is built once and kept const) may
// be read from any number of threads without a lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp {

class DSPRegistry {
 public:
  static DSPRegistry with_builtin_effects();

  void register_factory(std::unique_ptr<DSPFactory> factory);
  std::unique_ptr<DSPProcessor> create(std::string_view id) const;
  const DSPFactory* find(std::string_view id) const;
  std::vector<std::string> ids() const;

 private:
  std::vector<std::unique_ptr<DSPFactory>> factories_;
};

}  // namespace app_lib::audio::dsp
