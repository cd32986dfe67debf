// The parameters of an effect whose parameters are plain ranged numbers, written once
// as a table that set_param, get_param and params() all read.
//
//   class Limiter : public TableParams<Limiter> {
//     friend class TableParams<Limiter>;
//     std::span<const ParamField<Limiter>> fields() const { return kFields; }
//     void param_changed(std::string_view name) { if (name == "release_ms") recompute(); }
//     static const ParamField<Limiter> kFields[2];   // in the .cpp:
//   };   // {"ceiling", {-12.0f, 0.0f}, "limiter: ceiling {} out of -12..0 dBFS", &Limiter::ceiling_}, ...
//
// A name outside the table is refused with "{id}: unknown param '{name}'", a value
// outside its range with the field's own text; either way nothing changes.
// Thread contract: as DSPProcessor (processor.h).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp/param_rules.h"
#include "audio/dsp/processor.h"

namespace app_lib::audio::dsp::effects {

template <class E>
struct ParamField {
  std::string_view name;
  Range range;
  std::string_view refusal;  // one "{}" for the refused value
  float E::*field;
};

// E provides `fields()` (its table, in params() order), `param_changed(name)`, called
// after a value was stored, and `take_state(const E&)`, which copies the running state.
template <class E>
class TableParams : public DSPProcessor {
 public:
  std::expected<void, std::string> set_param(std::string_view name, float value) override {
    E& self = static_cast<E&>(*this);
    for (const auto& f : self.fields()) {
      if (f.name != name) continue;
      if (auto ok = refuse_outside(value, f.range, f.refusal); !ok) return ok;
      self.*f.field = value;
      self.param_changed(name);
      return {};
    }
    return unknown_param(self.name(), name);
  }

  std::optional<float> get_param(std::string_view name) const override {
    const E& self = static_cast<const E&>(*this);
    for (const auto& f : self.fields())
      if (f.name == name) return self.*f.field;
    return std::nullopt;
  }

  ParamList params() const override {
    const E& self = static_cast<const E&>(*this);
    ParamList out;
    out.reserve(self.fields().size());
    for (const auto& f : self.fields()) out.emplace_back(std::string(f.name), self.*f.field);
    return out;
  }

  std::unique_ptr<DSPProcessor> clone() const override { return std::make_unique<E>(static_cast<const E&>(*this)); }

  void carry_state(const DSPProcessor& previous) noexcept override {
    E& self = static_cast<E&>(*this);
    // Same id, same class: the chain matches effects by id before it asks.
    if (previous.name() == self.name()) self.take_state(static_cast<const E&>(previous));
  }
};

// Copies the running state of `from` into `to` without resizing it (real-time safe).
template <class T>
void copy_state(const std::vector<T>& from, std::vector<T>& to) noexcept {
  const std::size_t n = from.size() < to.size() ? from.size() : to.size();
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace app_lib::audio::dsp::effects
