/*
 * Turns effect ids into new effect objects. Each id belongs to a Factory wrapping a small
 * callable, the registry owns the factories in a list, and create() looks one up and calls it.
 * Lookups are linear and keep registration order.
 */
#include "audio/dsp/registry.h"

#include <functional>

#include "audio/dsp/effects/compressor.h"
#include "audio/dsp/effects/equalizer.h"
#include "audio/dsp/effects/limiter.h"
#include "audio/dsp/effects/noise_gate.h"
#include "audio/dsp/effects/pass_filter.h"
#include "audio/dsp/effects/stereo_enhancer.h"

namespace app_lib::audio::dsp {
namespace {

class Factory : public DSPFactory {
 public:
  using Make = std::function<std::unique_ptr<DSPProcessor>()>;
  Factory(std::string id, std::string display_name, Make make)
      : id_(std::move(id)), display_name_(std::move(display_name)), make_(std::move(make)) {}
  // The view refers to the factory's own string and lasts only as long as the factory does.
  std::string_view id() const override { return id_; }
  std::string_view display_name() const override { return display_name_; }
  std::unique_ptr<DSPProcessor> create() const override { return make_(); }

 private:
  std::string id_, display_name_;
  Make make_;
};

template <class Effect>
std::unique_ptr<DSPFactory> factory_of(std::string id, std::string display_name) {
  return std::make_unique<Factory>(std::move(id), std::move(display_name), [] { return std::make_unique<Effect>(); });
}

std::unique_ptr<DSPFactory> equalizer_factory(const std::string& id, std::string display_name) {
  // The id is copied into the lambda because create() runs long after this call has returned. It
  // is also what lets one class, ParamEq, serve two ids.
  return std::make_unique<Factory>(id, std::move(display_name),
                                   [id] { return std::make_unique<effects::ParamEq>(id); });
}

}  // namespace

// The order of these calls is the order ids() reports.
DSPRegistry DSPRegistry::with_builtin_effects() {
  DSPRegistry r;
  r.register_factory(factory_of<effects::HighPassFilter>("highpass", "High-Pass Filter"));
  r.register_factory(factory_of<effects::LowPassFilter>("lowpass", "Low-Pass Filter"));
  r.register_factory(equalizer_factory("equalizer", "5-Band Parametric EQ"));
  r.register_factory(equalizer_factory("graphic_eq", "5-Band Graphic EQ"));
  r.register_factory(factory_of<effects::Compressor>("compressor", "Compressor"));
  r.register_factory(factory_of<effects::Limiter>("limiter", "Brick-Wall Limiter"));
  r.register_factory(factory_of<effects::NoiseGate>("noise_gate", "Noise Gate"));
  r.register_factory(factory_of<effects::StereoEnhancer>("stereo_enhancer", "Stereo Enhancer"));
  return r;
}

// A factory with an id already held takes over the old one's position, so ids() keeps its order
// without duplicates. The old factory is destroyed, which leaves pointers find() gave out for it
// dangling. The argument must not be null, since its id is read.
void DSPRegistry::register_factory(std::unique_ptr<DSPFactory> factory) {
  for (auto& held : factories_)
    if (held->id() == factory->id()) {
      held = std::move(factory);
      return;
    }
  factories_.push_back(std::move(factory));
}

// The registry keeps ownership of the result. Adding other factories doesn't move it, as the list
// holds pointers.
const DSPFactory* DSPRegistry::find(std::string_view id) const {
  for (const auto& f : factories_)
    if (f->id() == id) return f.get();
  return nullptr;
}

// An unknown id yields null, so callers must test the result before using it.
std::unique_ptr<DSPProcessor> DSPRegistry::create(std::string_view id) const {
  const DSPFactory* f = find(id);
  return f ? f->create() : nullptr;
}

std::vector<std::string> DSPRegistry::ids() const {
  std::vector<std::string> out;
  out.reserve(factories_.size());
  for (const auto& f : factories_) out.emplace_back(f->id());
  return out;
}

}  // namespace app_lib::audio::dsp
